/*
 * Draws the preview's symbols as vector strokes and fills with a QPainter, sized to any box, and
 * turns them into pixmaps and icons. paintGlyph fits a centred square into the box, derives pen
 * width and an inner margin from its side, and draws one shape per Glyph; paintCorners supplies
 * the two full-screen symbols. glyphPixmap paints through paintGlyph at twice the requested size
 * and marks the pixmap as device pixel ratio 2, and glyphIcon wraps that pixmap.
 */
#include "glyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orv {

namespace {

// Draws an L at each corner with arms 30% of the width long: outward puts the L's vertex on the
// corner itself, inward puts it 30% in from the corner with its arms reaching back to the edges.
// For a 100-wide box from 0,0, inward gives the top-left vertex at (30,30) with arms to (0,30) and
// (30,0).
void paintCorners(QPainter& p, const QRectF& r, bool inward) {
    const qreal l = r.width() * 0.3;
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = corners[i];
        // Corners are ordered top-left, top-right, bottom-right, bottom-left, so the signs point
        // each arm into the box: indices 0 and 3 are on the left, 0 and 1 on the top.
        const qreal dx = (i == 0 || i == 3) ? l : -l;
        const qreal dy = (i < 2) ? l : -l;
        if (inward) {
            const QPointF inner(c.x() + dx, c.y() + dy);
            p.drawLine(inner, QPointF(inner.x() - dx, inner.y()));
            p.drawLine(inner, QPointF(inner.x(), inner.y() - dy));
        } else {
            p.drawLine(c, QPointF(c.x() + dx, c.y()));
            p.drawLine(c, QPointF(c.x(), c.y() + dy));
        }
    }
}

} // namespace

void paintGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& color) {
    // save and restore keep the caller's pen, brush and render hints unchanged across the switch
    // below.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The symbol always fills a square centred in the box, so a wide box leaves equal margins left
    // and right.
    const qreal s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // Pen width is a twelfth of the side, never thinner than 1.5: a 48 box gives 4, a 24 box gives
    // 2, a 12 box gives 1.5.
    const qreal w = std::max(1.5, s / 12);
    QPen pen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Every symbol is drawn inside a 12% inset on each side, so round caps and joins stay within
    // the square; a 48 side leaves a 36.48 inner square.
    const QRectF in = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
    switch (glyph) {
    case Glyph::camera: {
        const QRectF body(in.left(), in.top() + in.height() * 0.25, in.width(), in.height() * 0.65);
        p.drawRoundedRect(body, w, w);
        p.drawEllipse(body.center(), body.height() * 0.28, body.height() * 0.28);
        p.drawLine(QPointF(in.left() + in.width() * 0.3, body.top()),
                   QPointF(in.left() + in.width() * 0.38, in.top() + in.height() * 0.1));
        p.drawLine(QPointF(in.left() + in.width() * 0.38, in.top() + in.height() * 0.1),
                   QPointF(in.left() + in.width() * 0.62, in.top() + in.height() * 0.1));
        p.drawLine(QPointF(in.left() + in.width() * 0.62, in.top() + in.height() * 0.1),
                   QPointF(in.left() + in.width() * 0.7, body.top()));
        break;
    }
    case Glyph::liveTv: {
        const QRectF screen(in.left(), in.top() + in.height() * 0.2, in.width(), in.height() * 0.7);
        p.drawRoundedRect(screen, w, w);
        p.drawLine(QPointF(in.center().x() - in.width() * 0.18, in.top()),
                   QPointF(in.center().x(), screen.top()));
        p.drawLine(QPointF(in.center().x() + in.width() * 0.18, in.top()),
                   QPointF(in.center().x(), screen.top()));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath play;
        const QPointF c = screen.center();
        const qreal t = screen.height() * 0.25;
        play.moveTo(c.x() - t * 0.7, c.y() - t);
        play.lineTo(c.x() + t, c.y());
        play.lineTo(c.x() - t * 0.7, c.y() + t);
        play.closeSubpath();
        p.drawPath(play);
        break;
    }
    case Glyph::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(in.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08), w / 2, w / 2);
        break;
    case Glyph::play: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath play;
        play.moveTo(in.left() + in.width() * 0.2, in.top());
        play.lineTo(in.right(), in.center().y());
        play.lineTo(in.left() + in.width() * 0.2, in.bottom());
        play.closeSubpath();
        p.drawPath(play);
        break;
    }
    case Glyph::fullscreen:
        paintCorners(p, in, false);
        break;
    case Glyph::fullscreenExit:
        paintCorners(p, in, true);
        break;
    case Glyph::refresh: {
        // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock: this
        // arc runs from 60 degrees round to 360, leaving the gap at the upper right where the
        // arrowhead sits.
        p.drawArc(in, 60 * 16, 300 * 16);
        const QPointF tip(in.center().x() + in.width() / 2 * 0.5, in.top() + in.height() * 0.07);
        p.drawLine(tip, tip + QPointF(-s * 0.05, -s * 0.17));
        p.drawLine(tip, tip + QPointF(-s * 0.18, s * 0.04));
        break;
    }
    case Glyph::powerOff:
        // Starts at 120 degrees and runs 300, ending at 60, so the gap is centred on twelve
        // o'clock and the vertical stroke passes through it.
        p.drawArc(in, 120 * 16, 300 * 16);
        p.drawLine(QPointF(in.center().x(), in.top() - s * 0.04), in.center());
        break;
    case Glyph::solarPower: {
        const QPointF c(in.center().x(), in.top() + in.height() * 0.3);
        p.drawEllipse(c, s * 0.12, s * 0.12);
        for (int i = 0; i < 8; ++i) {
            // Eight rays at 45-degree steps, each running from 0.19 to 0.26 of the side out from
            // the sun's centre.
            const qreal a = i * M_PI / 4;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * s * 0.19,
                       c + QPointF(std::cos(a), std::sin(a)) * s * 0.26);
        }
        QPainterPath panel;
        panel.moveTo(in.left() + in.width() * 0.15, in.bottom() - in.height() * 0.28);
        panel.lineTo(in.right() - in.width() * 0.15, in.bottom() - in.height() * 0.28);
        panel.lineTo(in.right(), in.bottom());
        panel.lineTo(in.left(), in.bottom());
        panel.closeSubpath();
        p.drawPath(panel);
        break;
    }
    case Glyph::bedtime: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath moon;
        moon.addEllipse(in);
        QPainterPath bite;
        // The moon is the inner circle minus a copy shifted right 35% and up 20%, leaving a
        // crescent on the lower left.
        bite.addEllipse(in.translated(in.width() * 0.35, -in.height() * 0.2));
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case Glyph::error:
        p.drawEllipse(in);
        p.drawLine(QPointF(in.center().x(), in.top() + in.height() * 0.25),
                   QPointF(in.center().x(), in.center().y() + in.height() * 0.08));
        // With the round cap set above, the point is drawn as a dot as wide as the pen.
        p.drawPoint(QPointF(in.center().x(), in.bottom() - in.height() * 0.22));
        break;
    case Glyph::image:
    case Glyph::brokenImage: {
        p.drawRoundedRect(in, w, w);
        QPainterPath hills;
        hills.moveTo(in.left() + w, in.bottom() - w);
        hills.lineTo(in.left() + in.width() * 0.38, in.top() + in.height() * 0.5);
        hills.lineTo(in.left() + in.width() * 0.58, in.top() + in.height() * 0.72);
        hills.lineTo(in.left() + in.width() * 0.72, in.top() + in.height() * 0.58);
        hills.lineTo(in.right() - w, in.bottom() - w);
        p.drawPath(hills);
        p.drawEllipse(QPointF(in.left() + in.width() * 0.7, in.top() + in.height() * 0.28),
                      s * 0.06, s * 0.06);
        if (glyph == Glyph::brokenImage) {
            // The slash is 1.4 times the pen width and overshoots the inner square by 0.05 of the
            // side at both ends, so it crosses the frame.
            p.setPen(QPen(color, w * 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(in.topRight() + QPointF(s * 0.05, -s * 0.05),
                       in.bottomLeft() + QPointF(-s * 0.05, s * 0.05));
        }
        break;
    }
    }
    p.restore();
}

QPixmap glyphPixmap(Glyph glyph, const QColor& color, int size) {
    // A pixmap of size 18 is 36 by 36 device pixels and, with ratio 2, is laid out as 18 by 18.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own scope so it finishes before the pixmap's ratio is set and
        // it is returned.
        QPainter painter(&pixmap);
        paintGlyph(painter, glyph, QRectF(0, 0, size * 2, size * 2), color);
    }
    pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

QIcon glyphIcon(Glyph glyph, const QColor& color, int size) {
    return QIcon(glyphPixmap(glyph, color, size));
}

} // namespace orv
