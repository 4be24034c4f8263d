#pragma once

#include <QColor>
#include <QIcon>

namespace orv {

// The few symbols our screens show, drawn with the painter so that they need no icon font and
// look alike on every platform.
enum class Symbol {
    back,
    refresh,
    edit,
    camera,
    cameraOff,
    checkCircle,
    chevron,
    settings,
    search,
    done,
};

QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 24);

} // namespace orv
