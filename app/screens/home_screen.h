#pragma once

#include "connected_parts.h"
#include "core/clock.h"
#include "services/cam/cam_link.h"
#include "ui/theme/color_scheme.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orv {

class DevicePrefs;

// The pages the home opens and the parts it places for a selected camera.
struct HomePages {
    std::function<QWidget*()> buildSetup;
    std::function<QWidget*()> buildSettings;
    // Made once per selected camera; without it the connected home has no preview.
    std::function<std::unique_ptr<ConnectedParts>()> makeConnectedParts;
};

// The application's main page, the first of the stack for the whole run: the offline home while
// no camera is selected, the connected home inside the back-to-home guard while one is. The
// connected page is built when a camera becomes selected and stays until none is: a status read
// or a change of the connection state only updates it, so the live view inside is never torn
// down by the camera's own updates.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // A camera's clock counts as stale once its last sync is more than a day old.
    static constexpr qint64 clockStaleSeconds = 86400;

    HomeScreen(Clock& clock, CamLink& link, DevicePrefs& names, HomePages pages = {},
               QWidget* parent = nullptr);

    // Whether the clock warning is due for this status at `nowUnix`.
    static bool clockNeedsSync(const CamStatus& status, qint64 nowUnix);
    // The role the connection dot is painted in.
    static RoleOf connectionColor(CamConnectionState state);
    static QString connectionTooltip(CamConnectionState state);
    // The state as the camera holder names it.
    static QString connectionStateName(CamConnectionState state);

private:
    void rebuild();
    void showOffline();
    void showConnected();
    void updateActions(const CamState& state);
    QWidget* buildBar(QWidget* parent, bool connected);
    QWidget* _buildConnectionIcon(CamConnectionState state);
    QWidget* _buildClockWarningIcon(const CamStatus& status);

    Clock& clock_;
    CamLink& link_;
    DevicePrefs& names_;
    HomePages pages_;
    QVBoxLayout* root_;
    QPointer<QWidget> content_;
    // Set while the connected page is shown: it stays for as long as a camera is selected.
    bool connected_ = false;
    QPointer<QHBoxLayout> actions_;
};

} // namespace orv
