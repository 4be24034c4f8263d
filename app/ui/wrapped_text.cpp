#include "wrapped_text.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace orv {

QString keptInPhrases(const QString& text) {
    static const QString phraseEnds = QStringLiteral("、。？！\n");
    const QChar joiner(0x2060);
    const auto latin = [&](qsizetype at) {
        return at >= 0 && at < text.size() && text.at(at).unicode() < 0x80;
    };
    const auto digit = [&](qsizetype at) {
        return at >= 0 && at < text.size() && text.at(at).isDigit();
    };
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool last = i + 1 == text.size();
        if (c == u' ') {
            const bool joined = (latin(i - 1) && latin(i + 1)) || digit(i - 1) || digit(i + 1);
            out += joined ? QChar(QChar::Nbsp) : c;
            continue;
        }
        out += c;
        if (last || phraseEnds.contains(c) || text.at(i + 1) == u' ' || text.at(i + 1) == u'\n' ||
            c.isHighSurrogate())
            continue;
        out += joiner;
    }
    return out;
}

namespace {

// Lays the text out at `width` and gives the height it takes.
qreal layOut(QTextLayout& layout, const QString& text, const QFont& font, Qt::Alignment align,
             bool wrap, qreal width) {
    QString shown = keptInPhrases(text);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    const qreal gap = QFontMetricsF(font).height() * WrappedText::lineGap;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (y > 0)
            y += gap;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

WrappedText::WrappedText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAccessibleName(text);
}

int WrappedText::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    QTextLayout layout;
    const qreal inner = std::max(1, width - m.left() - m.right());
    return int(std::ceil(layOut(layout, text(), font(), alignment(), wordWrap(), inner))) +
           m.top() + m.bottom();
}

int WrappedText::naturalWidth() const {
    const QMargins m = contentsMargins();
    int natural = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        natural = std::max(natural, fontMetrics().horizontalAdvance(line));
    return natural + 1 + m.left() + m.right();
}

QSize WrappedText::sizeHint() const {
    // As wide as the text on one line, up to a width that reads well; the layout narrows it.
    const int width = wordWrap() ? std::min(naturalWidth(), fontMetrics().averageCharWidth() * 60)
                                 : naturalWidth();
    return {width, heightForWidth(width)};
}

// Narrow, so that a narrow window can have it; as tall as at its preferred width, since the
// layout asks the height for the width it gives (a minimum height taken at the narrow width would
// hold the room of many short lines).
QSize WrappedText::minimumSizeHint() const {
    const int width = wordWrap() ? fontMetrics().averageCharWidth() * 8 : naturalWidth();
    return {width, sizeHint().height()};
}

void WrappedText::paintEvent(QPaintEvent*) {
    const QRect box = contentsRect();
    QTextLayout layout;
    const qreal height = layOut(layout, text(), font(), alignment(), wordWrap(), box.width());
    qreal top = box.top();
    if (alignment() & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += box.height() - height;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(box.left(), top));
}

} // namespace orv
