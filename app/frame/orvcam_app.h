#pragma once

#include "core/clock.h"
#include "ui/app_theme.h"

#include <QHash>
#include <QWidget>
#include <functional>

namespace orv {

class DialogHost;
class Messenger;
class Navigator;
class ThemeAnimator;

// The app frame: the title, the light and dark themes, the page stack starting with the splash,
// the snack bars and the dialogs above the pages, and the rules every control inside it follows:
// the wheel only scrolls a page (`WheelGuard`), Enter presses a focused button and Escape closes
// an open list before the page (`ControlKeys`), and a tool tip shows its text as it stands.
class OrvcamApp : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*()>;

    // `buildHome` makes the home page, registered as "/home"; the splash hands over to it. The
    // first theme is there from the start, without a transition; `system` follows `desktop`.
    OrvcamApp(Clock& clock, PageBuilder buildHome, AppThemeMode theme = AppThemeMode::system,
              SystemTheme* desktop = nullptr, QWidget* parent = nullptr);

    // The theme of the stored settings; a change is animated.
    void setThemeMode(AppThemeMode mode);

    Navigator* navigator() const { return navigator_; }
    Messenger* messenger() const { return messenger_; }
    DialogHost* dialogs() const { return dialogs_; }
    ThemeAnimator* theme() const { return theme_; }
    PageBuilder route(const QString& name) const { return routes_.value(name); }

private:
    Navigator* navigator_;
    Messenger* messenger_;
    DialogHost* dialogs_;
    ThemeAnimator* theme_;
    QHash<QString, PageBuilder> routes_;
};

} // namespace orv
