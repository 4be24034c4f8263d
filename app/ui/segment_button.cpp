/*
 * Paints one segment of an outlined bar of choices by hand. `shape` builds the outline, rounding
 * only the outer end of the first or last segment, and `paintEvent` fills it in the theme's roles,
 * adds a hover or press layer, strokes the outline, asks the style for a focus ring and lets the
 * style draw the label. Clicking never changes the checked state, because `nextCheckState` does
 * nothing; the bar's owner sets it. When a `symbol` callback is given, it is called again at each
 * paint with the current label colour, so the icon follows the state and the theme.
 */
#include "segment_button.h"

#include "ui/app_theme.h"
#include "ui/pressable.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

namespace orv {

SegmentButton::SegmentButton(const QString& text, SegmentPlace place,
                             std::function<QIcon(const QColor&)> symbol, QWidget* parent)
    : QPushButton(text, parent), place_(place), symbol_(std::move(symbol)) {
    offerPressToAssistiveTools();
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    // The icon set here is what the button holds before its first paint. `paintEvent` asks
    // `symbol_` for a fresh icon in the current label colour each time.
    if (symbol_)
        setIcon(symbol_(palette().color(QPalette::ButtonText)));
}

// Left empty so that a click on this checkable button does not toggle it. The click still emits
// `clicked`, and the owner decides what is checked.
void SegmentButton::nextCheckState() {}

QPainterPath SegmentButton::shape(const QRectF& bounds) const {
    // `r` is half the height, so a rounded end is a half circle. For a 32-pixel-high first
    // segment, r = 16: the top edge starts 16 pixels in, and the left end is an arc in a 32 × 32
    // box. A middle segment keeps square corners on both sides.
    const qreal r = bounds.height() / 2;
    QPainterPath path;
    const bool roundLeft = place_ == SegmentPlace::first;
    const bool roundRight = place_ == SegmentPlace::last;
    path.moveTo(bounds.left() + (roundLeft ? r : 0), bounds.top());
    path.lineTo(bounds.right() - (roundRight ? r : 0), bounds.top());
    // The right arc runs clockwise from the top (90°) to the bottom (270°). The left arc below
    // runs from the bottom back up to the top, so the path stays one closed loop.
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

void SegmentButton::paintEvent(QPaintEvent*) {
    const ColorScheme roles = AppTheme::roles(this);
    const bool enabled = isEnabled();
    const bool selected = isChecked();
    QColor fill = Qt::transparent;
    QColor text = enabled ? roles.onSurface : roles.onSurfaceVariant;
    if (selected) {
        fill = enabled ? roles.primary : roles.surfaceContainerHighest;
        text = enabled ? roles.onPrimary : roles.onSurfaceVariant;
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Neighbouring segments share one line: every segment but the first leaves its left edge
    // to the one before.
    const qreal left = place_ == SegmentPlace::first ? 0.5 : -0.5;
    // The half-pixel insets put the 1-pixel stroke on whole pixels. A left inset of -0.5 puts a
    // non-first segment's left stroke on the same pixels as its neighbour's right stroke.
    const QRectF bounds = QRectF(rect()).adjusted(left, 0.5, -0.5, -0.5);
    const QPainterPath path = shape(bounds);
    painter.fillPath(path, fill);
    // Only an enabled segment gets a layer, in the label colour: 12% while pressed, 8% while
    // hovered.
    if (enabled && (isDown() || underMouse())) {
        QColor layer = text;
        layer.setAlphaF(isDown() ? 0.12f : 0.08f);
        painter.fillPath(path, layer);
    }
    painter.strokePath(path, QPen(enabled ? roles.outline : roles.outlineVariant, 1));
    // Only once the keyboard moved the focus: a focus left on the segment by a relayout is
    // nothing the user should see.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        // The style's ring, of a rounded shape of its own, not the segment's square inner end.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        // An unselected segment's fill is transparent, so the window colour stands in as the
        // background. `AppStyle` draws this ring only when `backgroundColor` is valid and the
        // focus came from the keyboard.
        focus.backgroundColor = fill.alpha() > 0 ? fill : palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }

    QStyleOptionButton option;
    option.initFrom(this);
    // The focus state is cleared so the label is drawn without focus styling. The ring above is
    // the segment's only focus mark.
    option.state &= ~QStyle::State_HasFocus;
    option.text = this->text();
    // The symbol is redrawn in the same colour as the text beside it.
    option.icon = symbol_ ? symbol_(text) : icon();
    option.iconSize = iconSize();
    option.palette.setColor(QPalette::ButtonText, text);
    style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

} // namespace orv
