/*
 * Drives the cloud firmware update as a state holder. check fetches a grant and latest.json, then
 * decides for the camera asked about. downloadAndPrepare downloads the image into a per-version
 * folder under a temporary root and writes manifest.json beside it. Each check, download, reset,
 * forgetCamera and destruction bumps a generation counter. Together with a QPointer, this lets
 * awaited work that resumes late see it is stale and leave the state untouched. The grant fetched
 * by check is kept in _sas and reused by downloads until it expires.
 */
#include "ota_update_controller.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace orv {

namespace {

QDateTime utcOfUnix(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QDateTime utcOf(WallTime now) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
        Qt::UTC);
}

// unknownRunning, and any value outside the switch, map to CloudOtaPhase::unknownRunning.
CloudOtaPhase phaseOf(OtaUpdateStatus status) {
    switch (status) {
    case OtaUpdateStatus::available:
        return CloudOtaPhase::available;
    case OtaUpdateStatus::upToDate:
        return CloudOtaPhase::upToDate;
    case OtaUpdateStatus::blocked:
        return CloudOtaPhase::blocked;
    case OtaUpdateStatus::unknownRunning:
        break;
    }
    return CloudOtaPhase::unknownRunning;
}

// QSaveFile replaces the target only on commit, so a failed write leaves any earlier manifest
// whole. Invalid UTF-8 in strings is replaced rather than thrown, and the JSON is indented by two
// spaces.
void writeManifest(const QString& path, const Json& manifest) {
    QSaveFile file(path);
    const std::string text = manifest.dump(2, ' ', false, Json::error_handler_t::replace);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw Error(QStringLiteral("cannot write manifest.json"));
}

} // namespace

// Indexes the names array by the enum's value, so it relies on the array following CloudOtaPhase's
// declaration order.
QString toString(CloudOtaPhase phase) {
    static const char* const names[] = {"idle",        "checking", "upToDate",
                                        "available",   "blocked",  "unknownRunning",
                                        "downloading", "prepared", "error"};
    return QStringLiteral("CloudOtaPhase.") + QString::fromLatin1(names[int(phase)]);
}

OtaUpdateController::OtaUpdateController(Clock& clock, PrefsStore& prefs,
                                         std::unique_ptr<OtaSasClient> sasClient, QString tempDir,
                                         QObject* parent)
    : StateHolder<CloudOtaState>(CloudOtaState{}, parent), clock_(clock),
      _sasClient(std::move(sasClient)), _prefs(prefs, clock), tempDir_(std::move(tempDir)) {}

OtaUpdateController::~OtaUpdateController() {
    // Work under way resumes inside cancel() and must find itself stale, not half destroyed.
    ++generation_;
    _sasClient->cancel();
}

QString OtaUpdateController::otaRoot() const {
    return QDir(tempDir_).filePath(QStringLiteral("orv_ota"));
}

// Each character outside ASCII letters, digits, ".", "_" and "-" becomes "_", so "1.2/3" gives
// "1.2_3". A name of only dots, or an empty one, gets a leading "_": ".." gives "_.." and "" gives
// "_".
QString OtaUpdateController::_bundleDir(const QString& version) const {
    QString name;
    for (const QChar c : version) {
        const bool kept = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        name += kept ? c : QLatin1Char('_');
    }
    // Empty or only dots would name "orv_ota" itself or a folder above it.
    if (name.count(QLatin1Char('.')) == name.size())
        name.prepend(QLatin1Char('_'));
    return QDir(otaRoot()).filePath(name);
}

// Failures are only logged and the download goes on. mkpath then recreates the folder, so it is
// left empty.
void OtaUpdateController::_cleanDir(const QString& folder) {
    // Only a folder right under "orv_ota" is ever emptied.
    const QString parent = QFileInfo(folder).absolutePath();
    if (QDir(parent) != QDir(otaRoot())) {
        debugLog(lcOta(), QStringLiteral("[OtaUpdateController] cleanDir failed: not a bundle "
                                         "folder"));
        return;
    }
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively())
        debugLog(lcOta(), QStringLiteral("[OtaUpdateController] cleanDir failed: cannot remove "
                                         "the old bundle"));
    if (!QDir().mkpath(folder))
        debugLog(lcOta(), QStringLiteral("[OtaUpdateController] cleanDir failed: cannot create "
                                         "the bundle folder"));
}

// Drops everything, including the fetched release, and makes any work under way stale.
void OtaUpdateController::reset() {
    ++generation_;
    _sasClient->cancel();
    setState(CloudOtaState{});
}

// Keeps the fetched release and the last check time but clears the phase, decision, message and
// asked camera, so the next check decides afresh.
void OtaUpdateController::forgetCamera() {
    ++generation_;
    _sasClient->cancel();
    asked_ = Asked{};
    CloudOtaState next;
    next.latest = state().latest;
    next.lastCheckedAt = state().lastCheckedAt;
    setState(next);
}

// When the caller gave no running version, the version last stored for the device is used, or
// empty text if none was stored.
void OtaUpdateController::decideForAsked(CloudOtaState& next, const LatestFirmware& release) {
    const QString running = asked_.runningVersion.isEmpty()
                                ? _prefs.getLastKnownFw(asked_.deviceId).value_or(QString())
                                : asked_.runningVersion;
    const OtaUpdateDecision decision = _versionCheck.evaluate(release, running);
    next.phase = phaseOf(decision.status);
    next.decision = decision;
    next.message = decision.message;
}

// asked_ is set before the early returns, so a check or download already under way still decides
// for this camera.
QCoro::Task<> OtaUpdateController::check(QString deviceId, QString runningVersion, bool force) {
    // Also while a check or a download runs: a check under way decides for this camera.
    asked_ = Asked{deviceId, runningVersion};
    const CloudOtaPhase phase = state().phase;
    if (phase == CloudOtaPhase::downloading)
        co_return;
    // A check that has hung past its bound no longer holds every later one off.
    if (phase == CloudOtaPhase::checking && clock_.monotonicNow() - checkStartedAt_ < checkBound)
        co_return;
    if (!runningVersion.isEmpty() && !deviceId.isEmpty())
        _prefs.setLastKnownFw(deviceId, runningVersion);
    // When the check is neither forced nor due, no network is used. If there is neither a stored
    // check time nor a fetched release, the state stays as it is.
    if (!force && !_prefs.isCheckDue()) {
        const std::optional<qint64> last = _prefs.getLastCheckUnix();
        if (!last && !state().latest)
            co_return;
        update([&](CloudOtaState& next) {
            if (last)
                next.lastCheckedAt = utcOfUnix(*last);
            // The release already fetched decides for the camera asked about now, without the
            // cloud: the decision of the camera checked before is not this one's.
            if (next.latest)
                decideForAsked(next, *next.latest);
        });
        co_return;
    }

    // Bumping the counter makes any earlier check or download stale.
    const quint64 generation = ++generation_;
    checkStartedAt_ = clock_.monotonicNow();
    update([&](CloudOtaState& checking) {
        checking.phase = CloudOtaPhase::checking;
        checking.message.reset();
        checking.downloadProgress.reset();
    });

    QPointer<OtaUpdateController> self(this);
    std::optional<QString> failure;
    try {
        auto fetchingSas = _sasClient->fetchSas();
        OtaSas sas = co_await fetchingSas;
        if (!self || !_isCurrent(generation))
            co_return;
        // The grant is kept even if reading latest.json fails afterwards, so a later download can
        // reuse it.
        _sas = sas;
        auto fetchingLatest = _sasClient->fetchLatest(sas);
        LatestFirmware latest = co_await fetchingLatest;
        if (!self || !_isCurrent(generation))
            co_return;
        // The check time is stored only after both reads succeed.
        _prefs.setLastCheckNow();
        update([&](CloudOtaState& next) {
            next.latest = latest;
            decideForAsked(next, latest);
            next.lastCheckedAt = utcOf(clock_.now());
        });
    } catch (const std::exception& error) {
        // Any std::exception becomes the error phase, but only while this run is still current and
        // the controller still exists.
        failure = errorText(error);
    }
    if (!failure || !self || !_isCurrent(generation))
        co_return;
    debugLog(lcOta(), QStringLiteral("[OtaUpdateController] check failed: ") + *failure);
    update([&](CloudOtaState& next) {
        next.phase = CloudOtaPhase::error;
        next.message = QStringLiteral("クラウド更新の確認に失敗しました: ") + *failure;
    });
}

// Needs a release from an earlier check. The counter bump makes a check under way stale, while a
// phase of checking does not block the download.
QCoro::Task<> OtaUpdateController::downloadAndPrepare() {
    if (!state().latest || state().phase == CloudOtaPhase::downloading)
        co_return;
    const quint64 generation = ++generation_;
    const LatestFirmware release = *state().latest;
    update([&](CloudOtaState& downloading) {
        downloading.phase = CloudOtaPhase::downloading;
        downloading.message.reset();
        downloading.downloadProgress.reset();
    });

    QPointer<OtaUpdateController> self(this);
    std::optional<QString> integrity;
    std::optional<QString> failure;
    try {
        // The grant is fetched again when it is absent or past its expiry at clock_.now(), with no
        // margin.
        if (!_sas || _sas->isExpired(clock_.now())) {
            auto fetching = _sasClient->fetchSas();
            OtaSas sas = co_await fetching;
            if (!self || !_isCurrent(generation))
                co_return;
            _sas = sas;
        }
        const QString folder = _bundleDir(release.version);
        _cleanDir(folder);
        // Captures the QPointer and the generation rather than a raw this, so a report arriving
        // after reset or destruction does nothing.
        auto progress = [self, generation](qint64 received, qint64 total) {
            if (!self || !self->_isCurrent(generation) || total <= 0)
                return;
            self->update([&](CloudOtaState& next) {
                next.downloadProgress = double(received) / double(total);
            });
        };
        auto downloadingImage = _sasClient->downloadFirmware(*_sas, release, folder, progress);
        const QString image = co_await downloadingImage;
        if (!self || !_isCurrent(generation))
            co_return;
        const QString manifest = QDir(folder).filePath(QStringLiteral("manifest.json"));
        // The manifest is written only after downloadFirmware has checked the size and hash. A
        // write failure lands in the generic failure branch.
        writeManifest(manifest, release.toLocalManifestJson());
        debugLog(lcOta(), QStringLiteral("[OtaUpdateController] prepared bundle: ") + image);
        update([&](CloudOtaState& next) {
            next.phase = CloudOtaPhase::prepared;
            next.preparedManifest = manifest;
            next.downloadProgress = 1.0;
            next.message = QStringLiteral("ダウンロード完了。Cam へ適用します。");
        });
    } catch (const OtaIntegrityException& error) {
        // Integrity failures get their own message and are not logged; other failures are logged
        // before the state changes.
        integrity = error.message();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if ((!integrity && !failure) || !self || !_isCurrent(generation))
        co_return;
    if (!integrity)
        debugLog(lcOta(), QStringLiteral("[OtaUpdateController] download failed: ") + *failure);
    update([&](CloudOtaState& next) {
        next.phase = CloudOtaPhase::error;
        next.message = integrity ? QStringLiteral("ダウンロード整合検証に失敗しました（") +
                                       *integrity + QStringLiteral("）。中断しました。")
                                 : QStringLiteral("ダウンロードに失敗しました: ") + *failure;
    });
}

} // namespace orv
