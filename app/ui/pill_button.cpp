#include "pill_button.h"

#include "ui/app_theme.h"
#include "ui/busy_controls.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

namespace orv {

namespace {

// Paints the button in place of its style: the fill, a state layer while hovered or pressed, the
// style's focus ring, then the style's own label (symbol and text) in the fill's text colour. A
// busy button is drawn as one out of use.
class PillPainter final : public QObject {
public:
    PillPainter(QPushButton* button, PillFill fill) : QObject(button), fill_(fill) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        paint(*static_cast<QPushButton*>(watched));
        return true;
    }

private:
    void paint(QPushButton& button) const {
        const ColorScheme roles = AppTheme::roles(&button);
        const bool enabled = button.isEnabled() && !isControlBusy(&button);
        QColor background;
        QColor text;
        // A tonal fill is too close to the page to mark the button by itself: an outline does.
        QColor border;
        if (fill_ == PillFill::text) {
            background = Qt::transparent;
            text = enabled ? roles.primary : roles.onSurfaceVariant;
        } else if (!enabled) {
            background = roles.surfaceContainerHighest;
            text = roles.onSurfaceVariant;
        } else if (fill_ == PillFill::primary) {
            background = roles.primary;
            text = roles.onPrimary;
        } else {
            background = roles.secondaryContainer;
            text = roles.onSecondaryContainer;
            border = roles.outline;
        }

        QPainter painter(&button);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = bounds.height() / 2;
        QPainterPath pill;
        pill.addRoundedRect(bounds, radius, radius);
        painter.fillPath(pill, background);
        if (border.isValid())
            painter.strokePath(pill, QPen(border, 1));
        if (enabled && (button.isDown() || button.underMouse())) {
            QColor layer = text;
            layer.setAlphaF(button.isDown() ? 0.12f : 0.08f);
            painter.fillPath(pill, layer);
        }
        if (button.hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(&button);
            focus.backgroundColor =
                background.alpha() > 0 ? background : button.palette().color(QPalette::Window);
            button.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &button);
        }

        QStyleOptionButton option;
        option.initFrom(&button);
        if (!enabled)
            option.state &= ~QStyle::State_Enabled;
        option.text = button.text();
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        option.palette.setColor(QPalette::ButtonText, text);
        button.style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, &button);
    }

    PillFill fill_;
};

} // namespace

void paintAsPill(QPushButton* button, PillFill fill, int padding) {
    button->setAttribute(Qt::WA_Hover);
    // A text button is a flat one: nothing but its label marks it.
    button->setFlat(fill == PillFill::text);
    button->installEventFilter(new PillPainter(button, fill));
    const int label = button->fontMetrics().horizontalAdvance(button->text()) +
                      (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    button->setMinimumWidth(label + 2 * padding);
}

} // namespace orv
