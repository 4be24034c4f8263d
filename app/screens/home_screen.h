#pragma once

#include "cam_link.h"
#include "core/clock.h"
#include "live_parts.h"
#include "ui/live/connected_scope.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orv {

// The application's main page, the first of the stack for the whole run: the offline home while
// no camera is selected, the connected page while one is.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // A camera's clock counts as stale once its last sync is more than a day old.
    static constexpr qint64 clockStaleSeconds = 86400;

    HomeScreen(Clock& clock, CamLink& link, std::function<QWidget*()> buildSetup,
               QWidget* parent = nullptr);
    ~HomeScreen() override;

    // Whether the clock warning is due for this status at `nowUnix`.
    static bool clockNeedsSync(const CamStatus& status, qint64 nowUnix);
    static QColor connectionColor(CamConnectionState state);
    static QString connectionTooltip(CamConnectionState state);

    // With these the connected page shows the preview: a connected scope is made when an
    // endpoint appears and destroyed when it goes. Set before the first camera is selected.
    void setLiveParts(LiveParts parts) { live_ = std::move(parts); }
    ConnectedScope* connectedScope() const { return scope_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void buildConnected();
    void dropConnected();
    void followDisplayMode();
    QWidget* _buildConnectionIcon(CamConnectionState state);
    QWidget* _buildClockWarningIcon(const CamStatus& status);

    Clock& clock_;
    CamLink& link_;
    std::function<QWidget*()> buildSetup_;
    QHBoxLayout* actions_;
    QVBoxLayout* body_;
    QPointer<QWidget> content_;
    std::optional<LiveParts> live_;
    QPointer<ConnectedScope> scope_;
    QPointer<QWidget> fullscreen_;
    bool showingConnected_ = false;
    bool built_ = false;
};

} // namespace orv
