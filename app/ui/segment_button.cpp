#include "segment_button.h"

#include "ui/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>

namespace orv {

namespace {

class SegmentPainter final : public QObject {
public:
    SegmentPainter(QPushButton* button, SegmentPlace place,
                   std::function<QIcon(const QColor&)> symbol)
        : QObject(button), place_(place), symbol_(std::move(symbol)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        paint(*static_cast<QPushButton*>(watched));
        return true;
    }

private:
    QPainterPath shape(const QRectF& bounds) const {
        const qreal r = bounds.height() / 2;
        QPainterPath path;
        const bool roundLeft = place_ == SegmentPlace::first;
        const bool roundRight = place_ == SegmentPlace::last;
        path.moveTo(bounds.left() + (roundLeft ? r : 0), bounds.top());
        path.lineTo(bounds.right() - (roundRight ? r : 0), bounds.top());
        if (roundRight)
            path.arcTo(QRectF(bounds.right() - 2 * r, bounds.top(), 2 * r, 2 * r), 90, -180);
        else
            path.lineTo(bounds.right(), bounds.bottom());
        path.lineTo(bounds.left() + (roundLeft ? r : 0), bounds.bottom());
        if (roundLeft)
            path.arcTo(QRectF(bounds.left(), bounds.top(), 2 * r, 2 * r), 270, -180);
        else
            path.lineTo(bounds.left(), bounds.top());
        path.closeSubpath();
        return path;
    }

    void paint(QPushButton& button) const {
        const ColorScheme roles = AppTheme::roles(&button);
        const bool enabled = button.isEnabled();
        const bool selected = button.isChecked();
        QColor fill = Qt::transparent;
        QColor text = enabled ? roles.onSurface : roles.onSurfaceVariant;
        if (selected) {
            fill = enabled ? roles.primary : roles.surfaceContainerHighest;
            text = enabled ? roles.onPrimary : roles.onSurfaceVariant;
        }

        QPainter painter(&button);
        painter.setRenderHint(QPainter::Antialiasing);
        // Neighbouring segments share one line: every segment but the first leaves its left edge
        // to the one before.
        const qreal left = place_ == SegmentPlace::first ? 0.5 : -0.5;
        const QRectF bounds = QRectF(button.rect()).adjusted(left, 0.5, -0.5, -0.5);
        const QPainterPath path = shape(bounds);
        painter.fillPath(path, fill);
        if (enabled && (button.isDown() || button.underMouse())) {
            QColor layer = text;
            layer.setAlphaF(button.isDown() ? 0.12f : 0.08f);
            painter.fillPath(path, layer);
        }
        painter.strokePath(path, QPen(enabled ? roles.outline : roles.outlineVariant, 1));
        // Only once the keyboard moved the focus: a focus left on the segment by a relayout is
        // nothing the user should see.
        if (button.hasFocus() && button.focusPolicy() != Qt::NoFocus &&
            button.window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            QColor ring = text;
            ring.setAlphaF(0.6f);
            // A ring of its own rounded shape, not the segment's square inner end.
            const QRectF inner = bounds.adjusted(2.5, 2.5, -2.5, -2.5);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        }

        QStyleOptionButton option;
        option.initFrom(&button);
        option.state &= ~QStyle::State_HasFocus;
        option.text = button.text();
        option.icon = symbol_ ? symbol_(text) : button.icon();
        option.iconSize = button.iconSize();
        option.palette.setColor(QPalette::ButtonText, text);
        button.style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, &button);
    }

    SegmentPlace place_;
    std::function<QIcon(const QColor&)> symbol_;
};

} // namespace

void paintAsSegment(QPushButton* button, SegmentPlace place,
                    std::function<QIcon(const QColor&)> symbol) {
    button->setAttribute(Qt::WA_Hover);
    if (symbol)
        button->setIcon(symbol(button->palette().color(QPalette::ButtonText)));
    button->installEventFilter(new SegmentPainter(button, place, std::move(symbol)));
}

} // namespace orv
