#pragma once

class QWidget;

namespace orv {

// The layout widths: measured on the window's logical width, not on the room a layout gives
// the part that asks.
struct Breakpoints {
    static constexpr int tablet = 600;
    static constexpr int desktop = 1240;

    static bool isTablet(const QWidget* part);
    static bool isDesktop(const QWidget* part);
    static bool isTabletWidth(int width) { return width >= tablet && width < desktop; }
    static bool isDesktopWidth(int width) { return width >= desktop; }
};

} // namespace orv
