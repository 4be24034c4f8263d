/*
 * A QProxyStyle over Fusion that redraws the program's controls in AppTheme's roles. It covers
 * push buttons in their ButtonLook, framed line edits, non-editable combo boxes, SwitchButton
 * rows, check boxes, dividers and slim scroll bars. The geometry overrides set the rectangles the
 * draw methods fill, so a width constant must stay consistent across both. A control for which
 * `isControlBusy` is true is drawn as disabled, by calling the draw method again with a busy copy
 * of its option. Anything not handled here falls through to Fusion.
 */
#include "app_style.h"

#include "ui/app_theme.h"
#include "ui/busy_controls.h"
#include "ui/switch_button.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace orv {

namespace {

// `setButtonLook` stores the look as an int dynamic property under this name, and `buttonLook`
// reads it back.
const char* const lookProperty = "orvButtonLook";

// The colour is taken by value, so the caller's colour keeps its alpha.
QColor withAlpha(QColor colour, float alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

bool isSwitch(const QWidget* widget) {
    return qobject_cast<const SwitchButton*>(widget) != nullptr;
}

// A framed line edit: the spin boxes' inner fields have no frame and keep their own spacing.
bool isFramedField(const QStyleOption* option, const QWidget* widget) {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // A line width above 0 is what marks a framed field. The frameless edit inside a spin box is
    // left to Fusion.
    return qobject_cast<const QLineEdit*>(widget) && frame && frame->lineWidth > 0;
}

// The room a drop-down keeps at its right end for its chevron.
constexpr int arrowRoom = 36;
// The row of a switch: its inner room and its height.
constexpr int switchRowPadding = 8;
// The switch row's minimum height in `sizeFromContents`.
constexpr int switchRowHeight = 48;
// The scroll bar's thickness, returned for `PM_ScrollBarExtent`.
constexpr int scrollBarExtent = 10;

// Hovered and pressed controls are covered with their content's colour at these strengths.
float stateLayer(const QStyleOption* option) {
    // A disabled control gets no layer even when pressed, and pressed outranks hovered: 0.12
    // against 0.08.
    if (!(option->state & QStyle::State_Enabled))
        return 0;
    if (option->state & QStyle::State_Sunken)
        return 0.12f;
    return option->state & QStyle::State_MouseOver ? 0.08f : 0;
}

// A button shows its focus once the keyboard has moved it, not after a click or a relayout.
bool keyboardFocus(const QStyleOption* option) {
    // Both flags are required, so focus from a click or a relayout draws no ring.
    return (option->state & QStyle::State_HasFocus) &&
           (option->state & QStyle::State_KeyboardFocusChange);
}

struct ButtonColours {
    QColor fill;
    QColor border;
    QColor label;
};

// Row buttons have no fill or border at all. Filled and danger buttons share one grey when
// disabled. Outlined buttons get a border only when not flat: an enabled, non-flat outlined button
// is a transparent fill with an outline border and a primary label.
ButtonColours buttonColours(ButtonLook look, bool flat, bool enabled, const ColorScheme& roles) {
    if (look == ButtonLook::row)
        return {Qt::transparent, Qt::transparent, enabled ? roles.onSurface : roles.hint};
    if (look == ButtonLook::filled || look == ButtonLook::danger) {
        if (!enabled)
            return {roles.surfaceContainerHighest, Qt::transparent, roles.onSurfaceVariant};
        return look == ButtonLook::danger
                   ? ButtonColours{roles.error, Qt::transparent, roles.onError}
                   : ButtonColours{roles.primary, Qt::transparent, roles.onPrimary};
    }
    const QColor label = enabled ? roles.primary : roles.onSurfaceVariant;
    if (flat)
        return {Qt::transparent, Qt::transparent, label};
    return {Qt::transparent, enabled ? roles.outline : roles.outlineVariant, label};
}

// A text button that sets its own text colour is drawn in it (a snack bar's action on the inverse
// surface, where the primary colour cannot be read); every other button takes the colour of its
// look.
ButtonColours coloursOf(const QWidget* widget, const QStyleOption* option) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Only a QStyleOptionButton carries the Flat feature. Any other option counts as not flat.
    const bool flat = button != nullptr && (button->features & QStyleOptionButton::Flat);
    const bool enabled = option->state & QStyle::State_Enabled;
    const ButtonLook look = buttonLook(widget);
    ButtonColours colours = buttonColours(look, flat, enabled, AppTheme::roles(option->palette));
    // This is computed once: a fresh palette with only Active ButtonText set gives that role's bit
    // in the resolve mask. A widget palette carrying the same bit set its text colour itself.
    static const QPalette::ResolveMask ownText = [] {
        QPalette probe;
        probe.setColor(QPalette::Active, QPalette::ButtonText, Qt::black);
        return probe.resolveMask();
    }();
    // Only an enabled, flat, outlined button keeps its own text colour. Every other look always
    // draws in its theme colour.
    if (look == ButtonLook::outlined && flat && enabled && widget != nullptr &&
        (widget->palette().resolveMask() & ownText))
        colours.label = option->palette.color(QPalette::ButtonText);
    return colours;
}

void strokeFocus(QPainter* painter, const QRectF& box, qreal radius, const QColor& colour) {
    painter->setPen(QPen(colour, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(box, radius, radius);
}

// The focus ring of a control that has no outline of its own to thicken (an icon button, a
// control painted over the picture): two pixels inside its edge, rounded to its shape, in the
// theme's primary colour where that stands out from what the ring is drawn on, otherwise in white
// or black, whichever stands out more.
double contrastRatio(const QColor& a, const QColor& b) {
    // The sRGB channels are linearised and weighted into relative luminance, as in WCAG. The ratio
    // then runs from 1 (equal colours) to 21, for white against black: (1 + 0.05) / (0 + 0.05).
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ringColour(const QColor& background, const ColorScheme& roles) {
    // The primary colour is kept if it reaches a 3:1 contrast against the background.
    if (contrastRatio(roles.primary, background) >= 3.0)
        return roles.primary;
    const QColor white(Qt::white), black(Qt::black);
    // When white and black contrast equally, white wins.
    return contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
}

// A button's ring is round at its ends, as its shape is; a panel's (a tile, a row of a list) has
// the corners of the program's cards.
void drawRing(QPainter* painter, const QRect& rect, const QColor& background,
              const ColorScheme& roles, bool round) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect).adjusted(2, 2, -2, -2);
    // A round ring takes half its shorter side as its radius: a 36-pixel-high button gives a
    // 32-pixel-high ring with radius 16. A panel ring uses a fixed 10.
    const qreal radius = round ? std::min(ring.width(), ring.height()) / 2 : 10;
    strokeFocus(painter, ring, radius, ringColour(background, roles));
    painter->restore();
}

// What a busy control looks like: out of use, neither hovered nor pressed.
template <typename Option> Option asBusy(const Option& option) {
    Option out = option;
    // Clearing State_Enabled also makes the busy check in the draw methods fail on the second
    // call, so the re-entry does not repeat.
    out.state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken);
    return out;
}

void drawChevronDown(QPainter* painter, const QRectF& box, const QColor& colour) {
    const QPointF c = box.center();
    painter->setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A chevron 10 pixels wide and 5 tall, centred in `box`.
    painter->drawPolyline(
        QPolygonF{{c.x() - 5, c.y() - 2.5}, {c.x(), c.y() + 2.5}, {c.x() + 5, c.y() - 2.5}});
}

} // namespace

void setButtonLook(QAbstractButton* button, ButtonLook look) {
    button->setProperty(lookProperty, int(look));
    // A row button is made flat, so its panel has no fill or border of its own.
    if (auto* push = qobject_cast<QPushButton*>(button); push && look == ButtonLook::row)
        push->setFlat(true);
    // Repaints at once, since the look only takes effect at the next paint.
    button->update();
}

ButtonLook buttonLook(const QWidget* button) {
    const QVariant look = button ? button->property(lookProperty) : QVariant();
    // A null widget, or a button never given a look, counts as outlined.
    return look.isValid() ? ButtonLook(look.toInt()) : ButtonLook::outlined;
}

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    // A busy button's panel is drawn again with a copy of its option whose enabled, hover and
    // pressed flags are cleared, so it looks disabled while it stays enabled.
    if (element == PE_PanelButtonCommand && isControlBusy(widget) &&
        (option->state & State_Enabled))
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const QStyleOptionButton busy = asBusy(*button);
            return drawPrimitive(element, &busy, painter, widget);
        }
    const bool enabled = option->state & State_Enabled;
    const ColorScheme roles = AppTheme::roles(option->palette);
    switch (element) {
    case PE_FrameLineEdit: {
        const bool focused = option->state & State_HasFocus;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A focused, enabled field gets a 2-pixel primary border; otherwise it gets a 1-pixel
        // outline. The inset is half the pen width, so the stroke stays inside `rect`.
        const qreal width = focused && enabled ? 2.0 : 1.0;
        painter->setPen(QPen(focused && enabled ? roles.primary : roles.outline, width));
        painter->setBrush(Qt::NoBrush);
        const QRectF box =
            QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter->drawRoundedRect(box, 6, 6);
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // An option that isn't a QStyleOptionButton is treated as a tool button's panel. It gets a
        // pill-shaped layer, never fainter than the hover strength of 0.08.
        if (!button) {
            // A tool button's panel: only its state layer.
            QPainterPath shape;
            shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
            painter->fillPath(shape,
                              withAlpha(roles.onSurface, std::max(stateLayer(option), 0.08f)));
            painter->restore();
            return;
        }
        const ButtonLook look = buttonLook(widget);
        const ButtonColours colours = coloursOf(widget, option);
        // A row uses radius 8. Other looks use half the height, capped at 20: a 36-pixel button's
        // 35-pixel box gets 17.5.
        const qreal radius = look == ButtonLook::row ? 8 : std::min<qreal>(box.height() / 2, 20);
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter->fillPath(shape, colours.fill);
        if (const float layer = stateLayer(option); layer > 0)
            painter->fillPath(shape, withAlpha(colours.label, layer));
        if (colours.border.alpha() > 0)
            painter->strokePath(shape, QPen(colours.border, 1));
        if (keyboardFocus(option)) {
            // On a filled or danger button, the primary ring would vanish into the fill, so it is
            // drawn in the label colour at 80%.
            const bool onFill = look == ButtonLook::filled || look == ButtonLook::danger;
            const QRectF ring = box.adjusted(2, 2, -2, -2);
            // The ring sits 2 pixels inside the edge, so its radius shrinks by 2, but never below
            // 2.
            strokeFocus(painter, ring, std::max<qreal>(radius - 2, 2),
                        onFill ? withAlpha(colours.label, 0.8f) : roles.primary);
        }
        painter->restore();
        return;
    }
    case PE_FrameFocusRect: {
        // A control that paints itself asks for its ring here, telling what the ring is drawn on.
        const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
        const bool button = qobject_cast<const QAbstractButton*>(widget) != nullptr;
        // A valid background colour marks a control that paints itself, such as SegmentButton. The
        // ring is drawn only for keyboard focus, and the call returns either way, so Fusion adds
        // nothing.
        if (focus && focus->backgroundColor.isValid()) {
            if (keyboardFocus(option))
                drawRing(painter, option->rect, focus->backgroundColor, roles, button);
            return;
        }
        // Buttons, switches and drop-downs draw a ring of their own shape.
        if (button || qobject_cast<const QComboBox*>(widget))
            return;
        // Every other widget gets Fusion's focus rectangle.
        break;
    }
    case PE_IndicatorCheckBox: {
        const bool on = option->state & State_On;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const QColor accent = enabled ? roles.primary : roles.onSurfaceVariant;
        // A checked box is a filled rounded square with a tick placed at fractions of its size. In
        // a 16-pixel box at the origin, the tick runs through (3.52, 8.32), (6.72, 11.52) and
        // (12.48, 4.8).
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(box, 2, 2);
            painter->setPen(QPen(enabled ? roles.onPrimary : roles.surface, 2, Qt::SolidLine,
                                 Qt::RoundCap, Qt::RoundJoin));
            const QPointF a(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            const QPointF b(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            const QPointF c(box.left() + box.width() * 0.78, box.top() + box.height() * 0.3);
            painter->drawPolyline(QPolygonF{a, b, c});
        } else {
            // An unchecked box is an empty outline with a 2-pixel pen.
            painter->setPen(QPen(enabled ? roles.onSurfaceVariant : roles.outline, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    // The same busy redraw as in `drawPrimitive`: the whole button is drawn again from a copy that
    // looks disabled.
    if (element == CE_PushButton && isControlBusy(widget) && (option->state & State_Enabled))
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const QStyleOptionButton busy = asBusy(*button);
            return drawControl(element, &busy, painter, widget);
        }
    const bool enabled = option->state & State_Enabled;
    const ColorScheme roles = AppTheme::roles(option->palette);
    switch (element) {
    case CE_PushButtonBevel:
        // Flat buttons too: their hover and pressed layers are their only shape.
        drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
        return;
    case CE_PushButton:
        // The label takes the colour of the look; buttons that paint their own shape (pills,
        // segments) draw their label themselves, in their own colour.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton label = *button;
            // Only the copy's ButtonText changes. Fusion then draws the button from this copy with
            // the look's label colour.
            label.palette.setColor(QPalette::ButtonText, coloursOf(widget, option).label);
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        break;
    case CE_ShapedFrame:
        // A divider is a hairline in the outline role, as every other line of the program.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && (frame->frameShape == QFrame::HLine || frame->frameShape == QFrame::VLine)) {
            const QRect r = option->rect;
            // The divider is one pixel through the middle of the rect: a 3-pixel-high HLine at top
            // 0 falls on row 1.
            const QRect line = frame->frameShape == QFrame::HLine
                                   ? QRect(r.left(), r.center().y(), r.width(), 1)
                                   : QRect(r.center().x(), r.top(), 1, r.height());
            painter->fillRect(line, roles.outlineVariant);
            return;
        }
        break;
    case CE_CheckBox:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && isSwitch(widget)) {
            const bool on = option->state & State_On;
            const bool down = option->state & State_Sunken;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            // The hover or press layer covers the whole row, with radius 8.
            if (const float layer = stateLayer(option); layer > 0) {
                QPainterPath row;
                row.addRoundedRect(QRectF(option->rect), 8, 8);
                painter->fillPath(row, withAlpha(roles.onSurface, layer));
            }
            painter->setPen(enabled ? roles.onSurface : roles.hint);
            // The title wraps within the contents rect, which `subElementRect` leaves clear of the
            // track.
            painter->drawText(subElementRect(SE_CheckBoxContents, option, widget),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, button->text);

            const QRectF track =
                QRectF(subElementRect(SE_CheckBoxIndicator, option, widget)).adjusted(1, 1, -1, -1);
            // The track's radius is half its height, so both ends are round.
            const qreal r = track.height() / 2;
            QColor trackFill = on ? roles.primary : roles.surfaceContainerHighest;
            QColor trackEdge = on ? roles.primary : roles.outline;
            QColor thumb = on ? roles.onPrimary : roles.outline;
            if (!enabled) {
                // Disabled, the track and thumb fade to translucent onSurface, whether on or off.
                trackFill = on ? withAlpha(roles.onSurface, 0.12f) : roles.surfaceContainerHighest;
                trackEdge = withAlpha(roles.onSurface, 0.12f);
                thumb = on ? roles.surface : withAlpha(roles.onSurface, 0.38f);
            }
            painter->setPen(QPen(trackEdge, 2));
            painter->setBrush(trackFill);
            painter->drawRoundedRect(track, r, r);
            // Off: a small thumb at the left; on: a large one at the right; pressed: larger.
            const qreal size = down ? 28 : on ? 24 : 16;
            // The thumb's centre sits `r` in from the track's end, so it is centred in the round
            // end.
            const qreal x = on ? track.right() - r : track.left() + r;
            painter->setPen(Qt::NoPen);
            painter->setBrush(thumb);
            painter->drawEllipse(QPointF(x, track.center().y()), size / 2, size / 2);
            // The ring goes round the whole row, which the hover layer marks as the control.
            if (keyboardFocus(option))
                drawRing(painter, option->rect, option->palette.color(QPalette::Window), roles,
                         false);
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    const ColorScheme roles = AppTheme::roles(option->palette);
    if (control == CC_ToolButton)
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            // The toolkit's dotted rectangle gives way to a ring on the button's panel.
            QStyleOptionToolButton plain = isControlBusy(widget) ? asBusy(*tool) : *tool;
            plain.state &= ~State_HasFocus;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            if (keyboardFocus(option))
                drawRing(painter, option->rect, option->palette.color(QPalette::Window), roles,
                         true);
            return;
        }
    if (control == CC_ComboBox) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (combo && !combo->editable) {
            // A focused, enabled drop-down gets a 2-pixel primary border, inset half its width as
            // the line edit's is.
            const bool focused = enabled && (option->state & State_HasFocus);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const qreal width = focused ? 2.0 : 1.0;
            const QRectF box =
                QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
            QPainterPath shape;
            shape.addRoundedRect(box, 6, 6);
            if (const float layer = stateLayer(option); layer > 0)
                painter->fillPath(shape, withAlpha(roles.onSurface, layer));
            painter->strokePath(shape, QPen(focused ? roles.primary : roles.outline, width));
            // The chevron is centred in the arrow room that `subControlRect` reserves at the right
            // end.
            drawChevronDown(painter, subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget),
                            enabled ? roles.onSurfaceVariant : roles.hint);
            painter->restore();
            return;
        }
    }
    if (control == CC_ScrollBar) {
        // No arrows and no groove: a slim rounded thumb that darkens under the pointer.
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (bar) {
            const QRect slider = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
            // Nothing is drawn when there is no thumb or nothing to scroll.
            if (slider.isEmpty() || bar->maximum == bar->minimum)
                return;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const bool active = bar->activeSubControls & SC_ScrollBarSlider;
            // The thumb's strength depends on state: 0.2 disabled, 0.85 while dragged, 0.65 under
            // the pointer, 0.45 at rest.
            const float alpha = !enabled                                ? 0.2f
                                : active && (bar->state & State_Sunken) ? 0.85f
                                : (bar->state & State_MouseOver) != 0   ? 0.65f
                                                                        : 0.45f;
            // The thumb is inset 2 pixels across the bar and 1 along it, then rounded by half its
            // thickness.
            const QRectF thumb = QRectF(slider).adjusted(
                horizontal ? 1 : 2, horizontal ? 2 : 1, horizontal ? -1 : -2, horizontal ? -2 : -1);
            const qreal r = std::min(thumb.width(), thumb.height()) / 2;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(withAlpha(roles.onSurfaceVariant, alpha));
            painter->drawRoundedRect(thumb, r, r);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption* option,
                               const QWidget* widget) const {
    switch (element) {
    case SE_LineEditContents:
        // A framed field's text keeps `fieldPadding` from each side, and 1 pixel from the top and
        // the bottom.
        if (isFramedField(option, widget))
            return option->rect.adjusted(fieldPadding, 1, -fieldPadding, -1);
        break;
    case SE_CheckBoxIndicator:
        if (isSwitch(widget)) {
            const QRect r = option->rect;
            // The track is centred vertically, with its right edge `switchRowPadding` in from the
            // row's end. `visualRect` mirrors it for right-to-left layouts.
            return visualRect(option->direction, r,
                              QRect(r.right() - switchRowPadding - trackWidth + 1,
                                    r.top() + (r.height() - trackHeight) / 2, trackWidth,
                                    trackHeight));
        }
        break;
    case SE_CheckBoxContents:
        if (isSwitch(widget)) {
            const QRect r = option->rect;
            // The right inset leaves room for the track, the row's end padding and a gap of
            // padding + 8 between title and track. With a padding of 8, that gap is 16.
            return visualRect(
                option->direction, r,
                r.adjusted(switchRowPadding, 0, -(2 * switchRowPadding + trackWidth + 8), 0));
        }
        break;
    case SE_CheckBoxClickRect:
    case SE_CheckBoxFocusRect:
        // Click and focus rects cover the whole row, so a click anywhere on the row toggles the
        // switch.
        if (isSwitch(widget))
            return option->rect;
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                               SubControl sub, const QWidget* widget) const {
    if (control == CC_ComboBox) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (combo && !combo->editable) {
            const QRect r = option->rect;
            QRect out;
            switch (sub) {
            case SC_ComboBoxArrow:
                // A QRect's right() is left + width - 1, hence the + 1. In a 200-pixel combo at x
                // = 0, the arrow room runs from 164 to 199.
                out = QRect(r.right() - arrowRoom + 1, r.top(), arrowRoom, r.height());
                break;
            case SC_ComboBoxEditField:
                // The text sits between `fieldPadding` at the left and the arrow room at the
                // right.
                out = r.adjusted(fieldPadding, 2, -arrowRoom, -2);
                break;
            default:
                out = r;
            }
            // Mirrored for right-to-left layouts, so the arrow moves to the left end.
            return visualRect(option->direction, r, out);
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QRect groove = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? groove.width() : groove.height();
            // The range is computed in 64 bits, so maximum minus minimum cannot overflow int.
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            int thumb =
                range > 0 ? int(qint64(bar->pageStep) * length / (range + bar->pageStep)) : length;
            thumb = std::clamp(thumb,
                               std::min(pixelMetric(PM_ScrollBarSliderMin, option, widget), length),
                               length);
            // The thumb's start is mapped into 0 to length - thumb, reversed for an upside-down
            // bar.
            const int start = sliderPositionFromValue(
                bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
            const auto along = [&](int from, int size) {
                return horizontal ? QRect(groove.x() + from, groove.y(), size, groove.height())
                                  : QRect(groove.x(), groove.y() + from, groove.width(), size);
            };
            QRect out;
            switch (sub) {
            case SC_ScrollBarSlider:
                out = along(start, thumb);
                break;
            case SC_ScrollBarSubPage:
                // The sub page lies before the thumb and the add page after it, so a click on
                // either side pages toward that side.
                out = along(0, start);
                break;
            case SC_ScrollBarAddPage:
                out = along(start + thumb, length - start - thumb);
                break;
            case SC_ScrollBarGroove:
                out = groove;
                break;
            default:
                // No arrow buttons.
                return QRect();
            }
            return visualRect(bar->direction, groove, out);
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                 const QSize& contents, const QWidget* widget) const {
    // Fusion's size is the starting point, and only the cases below replace it.
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    switch (type) {
    case CT_LineEdit:
        if (isFramedField(option, widget))
            size = QSize(contents.width() + 2 * fieldPadding,
                         std::max(contents.height() + 12, int(controlHeight)));
        break;
    case CT_ComboBox:
        // The width adds the left padding, the arrow room and 4 more pixels to the contents.
        size = QSize(contents.width() + fieldPadding + arrowRoom + 4,
                     std::max(contents.height() + 12, int(controlHeight)));
        break;
    case CT_PushButton:
        if (buttonLook(widget) != ButtonLook::row)
            size =
                QSize(std::max(size.width(), contents.width() + 32), std::max(size.height(), 36));
        break;
    case CT_CheckBox:
        if (isSwitch(widget))
            size = QSize(contents.width() + 3 * switchRowPadding + trackWidth + 8,
                         std::max(contents.height() + 8, switchRowHeight));
        break;
    default:
        break;
    }
    return size;
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                          const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        // Both bars are 10 pixels thick.
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        // The shortest thumb `subControlRect` will make, unless the bar itself is shorter.
        return 32;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace orv
