/*
 * Keeps the whole text in full_ and shows a right-elided copy that fits the label's current
 * content width. setFullText stores the text, and the resize, show and font-change events redo the
 * cut through elide. The size hints ask for the whole text's width but settle for the width of the
 * ellipsis alone.
 */
#include "elided_label.h"

#include <QEvent>
#include <QResizeEvent>

namespace orv {

ElidedLabel::ElidedLabel(QWidget* parent) : PlainLabel(parent) {
    setWordWrap(false);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent) {
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    // Compared before the assignment, so setting the same text again does not ask the layout for
    // new geometry.
    const bool changed = text != full_;
    full_ = text;
    setToolTip(text);
    setAccessibleName(text);
    // A hidden label is cut when it is shown, at the width it has then.
    if (isVisible())
        elide();
    else if (this->text() != text)
        setText(text);
    if (changed)
        updateGeometry();
}

int ElidedLabel::textWidth(const QString& text) const {
    const QMargins m = contentsMargins();
    return fontMetrics().horizontalAdvance(text) + 2 * margin() + m.left() + m.right();
}

QSize ElidedLabel::sizeHint() const {
    return {textWidth(full_), PlainLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {textWidth(QStringLiteral("…")), PlainLabel::minimumSizeHint().height()};
}

void ElidedLabel::elide() {
    // Width left for text after the margin on both sides; it is clamped at zero because a margin
    // wider than the contents rect would give a negative room.
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, room));
    if (shown != text())
        setText(shown);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    PlainLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent* event) {
    PlainLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    PlainLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

} // namespace orv
