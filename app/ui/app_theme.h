#pragma once

#include "core/clock.h"
#include "platform/system_theme.h"
#include "ui/theme/color_scheme.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace orv {

// Which theme the frame shows: the one the operating system prefers, or a fixed one.
enum class AppThemeMode { system, light, dark };

// The light and dark themes, both made from the one seed colour; they differ in brightness only.
class AppTheme {
public:
    static constexpr QRgb seedColor = 0xFF028090;

    static const ColorScheme& scheme(bool dark);
    static QPalette light();
    static QPalette dark();
    // The roles of the theme a widget shows now, read from its palette when it paints, so that
    // custom painting follows a switch (and its 200 ms transition) like the stock widgets do.
    static ColorScheme roles(const QWidget* widget);
    static ColorScheme roles(const QPalette& palette);
    static bool isDark(const QWidget* widget);
};

// Applies a theme to a widget tree, changing from the current palette to the next one over
// 200 ms. In the `system` mode it follows the desktop's choice as it changes; without a desktop
// to ask, `system` is light.
class ThemeAnimator : public QObject {
    Q_OBJECT
public:
    static constexpr Duration switchDuration{200};
    static constexpr Duration frameInterval{16};

    ThemeAnimator(Clock& clock, QWidget* target, SystemTheme* desktop = nullptr);

    void apply(AppThemeMode mode);
    // The program's frame also sets the application's palette, so that windows outside the frame
    // (menus, tool tips, the toolkit's own dialogs) follow the theme too.
    void setApplicationWide(bool on);
    AppThemeMode mode() const { return mode_; }
    bool isDark() const { return dark_; }

private:
    bool wantsDark(AppThemeMode mode) const;
    void step();
    void setPalette(const QPalette& palette);

    Clock& clock_;
    QWidget* target_;
    QPointer<SystemTheme> desktop_;
    std::unique_ptr<ClockTimer> timer_;
    AppThemeMode mode_ = AppThemeMode::system;
    bool dark_ = false;
    bool applied_ = false;
    bool applicationWide_ = false;
    QPalette from_;
    QPalette to_;
    MonoTime startedAt_;
};

} // namespace orv
