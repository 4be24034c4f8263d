/*
 * Builds the top-level window: a navigator fills a margin-free layout, with the messenger, dialog
 * host and theme animator around it. Helper objects parented to the window set how its controls
 * behave.
 */
#include "orvcam_app.h"

#include "screens/splash_screen.h"
#include "ui/busy_controls.h"
#include "ui/control_keys.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/plain_tool_tips.h"
#include "ui/tab_stops.h"
#include "ui/wheel_guard.h"

#include <QLocale>
#include <QVBoxLayout>

namespace orv {

// Members are initialised in declaration order, so navigator_ exists before DialogHost receives
// it.
OrvcamApp::OrvcamApp(Clock& clock, PageBuilder buildHome, AppThemeMode theme, SystemTheme* desktop,
                     QWidget* parent)
    : QWidget(parent), navigator_(new Navigator(this)), messenger_(new Messenger(clock, this)),
      dialogs_(new DialogHost(this, navigator_)), theme_(new ThemeAnimator(clock, this, desktop)) {
    setObjectName(QStringLiteral("orvcamApp"));
    setWindowTitle(QStringLiteral("ORV-Cam-QX Live"));
    // The toolkit's own texts (pickers, standard buttons) stay English; ours are Japanese.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setAutoFillBackground(true);
    // Owned by the window through their parent, so no pointer to them is kept.
    new WheelGuard(this);
    new ControlKeys(this);
    new BusyControls(this);
    new TabStops(this);
    new PlainToolTips(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator_);
    // The same builder serves route() lookups and the splash's hand-over.
    routes_.insert(QStringLiteral("/home"), buildHome);
    // Applied before the splash is pushed, so the first page already has the start theme.
    theme_->apply(theme);
    navigator_->push(new SplashScreen(clock, std::move(buildHome)));
}

void OrvcamApp::setThemeMode(AppThemeMode mode) {
    theme_->apply(mode);
}

} // namespace orv
