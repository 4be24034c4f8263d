#include "app_style.h"

#include "ui/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace orv {

namespace {

QColor withAlpha(QColor colour, float alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    const ColorScheme roles = AppTheme::roles(option->palette);
    switch (element) {
    case PE_FrameLineEdit: {
        const bool focused = option->state & State_HasFocus;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal width = focused ? 2.0 : 1.0;
        painter->setPen(QPen(focused && enabled ? roles.primary : roles.outline, width));
        painter->setBrush(Qt::NoBrush);
        const QRectF box =
            QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter->drawRoundedRect(box, 4, 4);
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand: {
        const bool down = option->state & (State_Sunken | State_On);
        const bool hovered = option->state & State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        painter->fillPath(shape, option->palette.color(QPalette::Button));
        if (enabled && (down || hovered))
            painter->fillPath(shape, withAlpha(roles.onSurface, down ? 0.12f : 0.08f));
        painter->setPen(QPen(enabled ? roles.outline : roles.outlineVariant, 1));
        painter->drawPath(shape);
        painter->restore();
        return;
    }
    case PE_IndicatorCheckBox: {
        const bool on = option->state & State_On;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const QColor accent = enabled ? roles.primary : roles.onSurfaceVariant;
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
            painter->setPen(QPen(enabled ? roles.onSurfaceVariant : roles.outline, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

} // namespace orv
