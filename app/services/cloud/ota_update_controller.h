#pragma once

#include "core/clock.h"
#include "core/prefs_store.h"
#include "core/state_holder.h"
#include "models/ota/latest_firmware.h"
#include "models/ota/ota_version_check.h"
#include "ota_update_prefs.h"
#include "services/cloud/ota_sas_client.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

enum class CloudOtaPhase {
    idle,
    checking,
    upToDate,
    available,
    blocked,
    unknownRunning,
    downloading,
    prepared,
    error,
};

// "CloudOtaPhase." followed by the value's name.
QString toString(CloudOtaPhase phase);

// The cloud side of an update as the settings and update screens show it. The initial and the
// reset state: `idle`, every other field empty.
struct CloudOtaState {
    CloudOtaPhase phase = CloudOtaPhase::idle;
    std::optional<LatestFirmware> latest;
    std::optional<OtaUpdateDecision> decision;
    // From 0 to 1; 1 once prepared.
    std::optional<double> downloadProgress;
    // The prepared bundle's "manifest.json".
    std::optional<QString> preparedManifest;
    std::optional<QString> message;
    // UTC.
    std::optional<QDateTime> lastCheckedAt;
};

// The daily release check and the download of a new firmware into a fresh update bundle in the
// temporary folder's "orv_ota". Lives for the process. A result is written only while its call
// is the latest: `reset`, `forgetCamera`, a download or a later check make an earlier call's
// outcome stale.
class OtaUpdateController : public StateHolder<CloudOtaState> {
    Q_OBJECT
public:
    // A check still `checking` after this no longer holds off a new one.
    static constexpr Duration checkBound{120000};

    // `tempDir` is the folder bundles go under ("orv_ota" inside it).
    OtaUpdateController(Clock& clock, PrefsStore& prefs, std::unique_ptr<OtaSasClient> sasClient,
                        QString tempDir, QObject* parent = nullptr);
    ~OtaUpdateController() override;

    // Decides for the camera asked about: a check that is not due does so from the release
    // already fetched, and one under way from the release it fetches.
    QCoro::Task<> check(QString deviceId, QString runningVersion, bool force = false);
    QCoro::Task<> downloadAndPrepare();
    // Back to the initial state at once; the call under way is cancelled and its outcome dropped.
    void reset();
    // The camera the decision was made for is no longer the selected one: the decision goes, and
    // so does the call under way, as with `reset` (a check dropped stores no time, so the next
    // one is due). The release fetched and the time of the last check stay: they are the same
    // for every camera, and the next check decides from them for the camera asked about then.
    void forgetCamera();

    // The bundle folder of a version: always a direct child of "orv_ota". Public for the tests.
    QString _bundleDir(const QString& version) const;
    QString otaRoot() const;

private:
    // The camera the last check was asked about, and the version it was said to run.
    struct Asked {
        QString deviceId;
        QString runningVersion;
    };

    void _cleanDir(const QString& folder);
    // The decision for the camera asked about last: its version as given, else the one
    // remembered for it.
    void decideForAsked(CloudOtaState& next, const LatestFirmware& release);
    bool _isCurrent(quint64 generation) const { return generation == generation_; }

    Clock& clock_;
    std::unique_ptr<OtaSasClient> _sasClient;
    OtaVersionCheck _versionCheck;
    OtaUpdatePrefs _prefs;
    std::optional<OtaSas> _sas;
    Asked asked_;
    QString tempDir_;
    quint64 generation_ = 0;
    MonoTime checkStartedAt_{};
};

} // namespace orv
