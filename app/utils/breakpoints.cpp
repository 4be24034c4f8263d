/*
 * Finds a widget's breakpoint from its top-level window's width, so every part of one window gets
 * the same answer.
 */
#include "breakpoints.h"

#include <QWidget>

namespace orv {

namespace {
int windowWidth(const QWidget* part) {
    return part->window()->width();
}
} // namespace

bool Breakpoints::isTablet(const QWidget* part) {
    return isTabletWidth(windowWidth(part));
}

bool Breakpoints::isDesktop(const QWidget* part) {
    return isDesktopWidth(windowWidth(part));
}

} // namespace orv
