#include "symbol_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace orv {

namespace {

// Every symbol is drawn on a 24 × 24 grid and scaled to the size asked.
void draw(QPainter& p, Symbol symbol, const QColor& color) {
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::back:
        p.drawLine(QPointF(20, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case Symbol::refresh: {
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        const QPointF tip(12 + 7 * qCos(qDegreesToRadians(60.0)),
                          12 - 7 * qSin(qDegreesToRadians(60.0)));
        p.drawPolyline(QPolygonF({tip + QPointF(-4.5, -1.5), tip, tip + QPointF(-1, 4.5)}));
        break;
    }
    case Symbol::edit:
        p.drawPolygon(QPolygonF(
            {QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}));
        p.drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
        break;
    case Symbol::camera:
    case Symbol::cameraOff:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawPolyline(
            QPolygonF({QPointF(8, 7), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(16, 7)}));
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        if (symbol == Symbol::cameraOff)
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Symbol::checkCircle:
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
        break;
    case Symbol::chevron:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case Symbol::settings: {
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(i * 45.0);
            gear.moveTo(12 + 6.5 * qCos(a), 12 + 6.5 * qSin(a));
            gear.lineTo(12 + 9.5 * qCos(a), 12 + 9.5 * qSin(a));
        }
        p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(gear);
        p.setPen(pen);
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    }
    case Symbol::search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Symbol::done:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    }
}

} // namespace

QIcon symbolIcon(Symbol symbol, const QColor& color, int size) {
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        draw(painter, symbol, color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace orv
