#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace orv {

class AppPrefsNotifier;
class CamNotifier;
class CameraFinder;
class PreviewController;
class PreviewDisplayModeNotifier;
class RecoveryCam;
class RecoveryController;
class WakeLock;
struct CamState;
struct LabSettings;

// What lives while a camera is selected: the preview controller, the loss recovery and the
// display mode, linked to each other. Made by the home screen when an endpoint appears and
// destroyed when it goes. It follows the current camera's key (address and MAC): when another
// camera is selected, a recovery of the previous one ends.
class ConnectedScope : public QObject {
    Q_OBJECT
public:
    // `recoveryDiscovery` is the recovery's own discovery (see discoveryFor).
    ConnectedScope(Clock& clock, CamNotifier& cam, AppPrefsNotifier& appPrefs, WakeLock& wakeLock,
                   std::unique_ptr<CameraFinder> recoveryDiscovery, QObject* parent = nullptr);
    ~ConnectedScope() override;

    // The program's discovery with the run's seams.
    static std::unique_ptr<CameraFinder> discoveryFor(Clock& clock, const LabSettings& lab);
    // None without an endpoint, else its address + "|" + its MAC (empty without one).
    static std::optional<QString> endpointKey(const CamState& state);

    PreviewController& previewController() const { return *preview_; }
    RecoveryController& recoveryController() const { return *recovery_; }
    PreviewDisplayModeNotifier& displayMode() const { return *displayMode_; }

private:
    void camChanged();

    CamNotifier& cam_;
    std::optional<QString> key_;
    std::unique_ptr<RecoveryCam> recoveryCam_;
    std::unique_ptr<RecoveryController> recovery_;
    std::unique_ptr<PreviewController> preview_;
    std::unique_ptr<PreviewDisplayModeNotifier> displayMode_;
};

} // namespace orv
