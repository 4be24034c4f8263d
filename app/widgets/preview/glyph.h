#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace orv {

// The preview's symbols, drawn with the painter so that they need no icon font.
enum class Glyph {
    camera,
    liveTv,
    stop,
    play,
    fullscreen,
    fullscreenExit,
    refresh,
    powerOff,
    solarPower,
    bedtime,
    error,
    image,
    brokenImage,
};

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color);
QIcon glyphIcon(Glyph glyph, const QColor& color, int size);
QPixmap glyphPixmap(Glyph glyph, const QColor& color, int size);

} // namespace orv
