/*
 * Drives one camera's local firmware update as coroutine steps that publish into
 * OtaControllerState. attachDevice reads the camera's status, and selectBundle loads and validates
 * a manifest. start then serves the bundle folder, pairs and posts the start order; the poller's
 * progress leads into a reboot wait that ends in success or failure. Serial counters and a
 * QPointer guard let each step that resumes after a wait see that a newer call or disposal has
 * replaced it. _succeed, _fail, reset and dispose tear down the poller and the firmware server.
 */
#include "ota_controller.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "core/log.h"

#include <QFileInfo>

namespace orv {

namespace {

QString stateName(DeviceOtaState state) {
    // Lower-cases the name from deviceOtaStateName for the device-failure message.
    return deviceOtaStateName(state).toLower();
}

} // namespace

OtaControllerDeps defaultOtaControllerDeps(Clock& clock, SecureStore& store,
                                           const LabSettings& lab) {
    OtaControllerDeps deps;
    deps.clock = &clock;
    deps.store = &store;
    // Each attach gets a new client on the given address and the default update port.
    deps.makeClient = [&clock](const QString& ip) {
        return std::make_shared<LocalOtaClient>(clock, ip);
    };
    const quint16 port = lab.firmwarePort;
    const bool loopbackOnly = lab.lab;
    // A lab run binds the server to loopback only; otherwise the server's default bind addresses
    // apply.
    deps.makeServer = [&clock, port, loopbackOnly](const QString& folder) {
        FirmwareServer::Options options;
        options.port = port;
        if (loopbackOnly)
            options.bindAddresses = {QHostAddress(QHostAddress::LocalHost)};
        return std::make_unique<FirmwareServer>(folder, clock, options);
    };
    // In a lab run the camera is sent to loopback too, since the server listens nowhere else.
    // Otherwise FirmwareServer picks the PC address for reaching the camera.
    deps.resolveAppIp = [loopbackOnly](const QString& cameraIp) {
        return loopbackOnly ? QHostAddress(QHostAddress::LocalHost).toString()
                            : FirmwareServer::resolveAppIp(cameraIp);
    };
    return deps;
}

OtaController::OtaController(OtaControllerDeps deps, QObject* parent)
    : StateHolder<OtaControllerState>(OtaControllerState{}, parent), deps_(std::move(deps)),
      clock_(*deps_.clock), pairingService_(*deps_.store, clock_, deps_.random) {}

OtaController::~OtaController() {
    // Stops the timer, poller and server before the members are destroyed, and marks suspended
    // steps to return at their next wait.
    dispose();
}

QString OtaController::_fileName(const QString& path) {
    // Cuts after the last slash of either kind: a\b/c.json gives c.json, and a path with no
    // separator is returned whole.
    const qsizetype cut =
        qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

void OtaController::_log(const QString& line) {
    // After dispose only the debug line is written, because _update publishes nothing then.
    _update([&line](OtaControllerState& next) { next.log.append(line); });
    debugLog(lcOta(), QStringLiteral("[OtaController] ") + line);
}

QCoro::Task<> OtaController::attachDevice(QString deviceIp, std::optional<QString> deviceId) {
    QPointer self(this);
    // Each attach takes a new serial, so only the latest attach writes the status it reads.
    const quint64 attach = ++attachSerial_;
    // client_ is replaced at once, but this coroutine keeps its own copy, so an older attach still
    // awaits the client it started with.
    client_ = deps_.makeClient(deviceIp);
    auto client = client_;
    _update([&](OtaControllerState& next) {
        next.deviceIp = deviceIp;
        if (deviceId)
            next.deviceId = *deviceId;
        next.phase = OtaPhase::selecting;
        next.errorMessage.reset();
    });
    try {
        const LocalOtaStatus status = co_await client->getStatus();
        // A later attach owns the device fields now, even when this camera answers last.
        if (gone(self) || attach != attachSerial_)
            co_return;
        _update([&](OtaControllerState& read) {
            // An empty id from the camera keeps the id passed in or held before.
            if (!status.deviceId.isEmpty())
                read.deviceId = status.deviceId;
            read.currentFwVersion = status.fwVersion;
            read.paired = status.paired;
        });
    } catch (const std::exception& error) {
        // A failed status read only logs and leaves the phase at selecting. The serial check keeps
        // an outdated attach's error out of the log.
        if (gone(self) || attach != attachSerial_)
            co_return;
        _log(QStringLiteral("status 取得失敗: ") + errorText(error));
    }
}

QCoro::Task<> OtaController::selectBundle(QString manifestFile) {
    QPointer self(this);
    const quint64 selection = ++selectionSerial_;
    // The check of the bundle selected before is of no use any more.
    check_.request_stop();
    check_ = std::stop_source();
    const std::stop_token stop = check_.get_token();
    // Cleared until the new file validates, so start cannot run on the previous bundle meanwhile.
    validatedManifest_.reset();
    _update([&](OtaControllerState& next) {
        next.phase = OtaPhase::validating;
        next.manifestFile = manifestFile;
        // A bundle that fails to load must not leave the last bundle's verdict standing.
        next.validation.reset();
        next.errorMessage.reset();
        next.log.clear();
    });
    try {
        const QString folder = QFileInfo(manifestFile).absolutePath();
        const OtaManifest manifest = co_await manifestValidator_.load(manifestFile);
        // Checked between load and validate, so a replaced selection skips the hashing work.
        if (gone(self) || selection != selectionSerial_)
            co_return;
        const ManifestValidation validation =
            co_await manifestValidator_.validate(manifest, folder, stop);
        // Another bundle was selected meanwhile: this verdict is not about the selected one.
        if (gone(self) || selection != selectionSerial_)
            co_return;
        // Recorded for any verdict this selection completes, valid or not; start compares it with
        // the state's manifestFile.
        validatedManifest_ = manifestFile;
        _update([&](OtaControllerState& checked) {
            checked.validation = validation;
            checked.phase = OtaPhase::selecting;
        });
        if (validation.isValid()) {
            const ImageValidation primary = *validation.primary();
            _log(QStringLiteral("検証 OK: ") + primary.image.file + QStringLiteral(" v") +
                 primary.image.version);
            co_return;
        }
        // If there is no primary image, or its error is empty, the reason falls back to the
        // empty-manifest message.
        const auto primary = validation.primary();
        const QString reason = primary && !primary->error.isEmpty()
                                   ? primary->error
                                   : QStringLiteral("manifest が空です");
        const QString message = QStringLiteral("検証失敗: ") + reason;
        _update([&](OtaControllerState& failed) { failed.errorMessage = message; });
        _log(message);
    } catch (const std::exception& error) {
        if (gone(self) || selection != selectionSerial_)
            co_return;
        const QString message = QStringLiteral("manifest 読込/検証エラー: ") + errorText(error);
        _update([&](OtaControllerState& failed) {
            // A throwing load or validation returns to selecting with the error shown, and
            // validatedManifest_ stays cleared.
            failed.phase = OtaPhase::selecting;
            failed.errorMessage = message;
        });
        _log(message);
    }
}

QCoro::Task<> OtaController::start(std::optional<QString> appIp) {
    // Runs only on the bundle last validated: a newer selection, finished or still running, leaves
    // validatedManifest_ empty or different from manifestFile.
    if (disposed_ || !state().canStart() || validatedManifest_ != state().manifestFile)
        co_return;
    QPointer self(this);
    // The new serial lets cancel see that a later start has begun while it waited.
    ++updateSerial_;
    const QString manifestPath = *state().manifestFile;
    const QString folder = QFileInfo(manifestPath).absolutePath();
    // Clears progress bookkeeping from an earlier run, so a stale staged flag cannot send this run
    // into the reboot wait.
    lastWritten_ = 0;
    sawStaged_ = false;
    // Armed here, so server start, pairing and start retries all count against overallLimit.
    _armOverallTimeout();
    _update([&](OtaControllerState& serving) {
        serving.phase = OtaPhase::serving;
        serving.errorMessage.reset();
    });

    // An explicit appIp wins; otherwise the address is resolved from the camera's IP, and an empty
    // result fails the run.
    const QString pcAddress = appIp ? *appIp : deps_.resolveAppIp(state().deviceIp);
    if (pcAddress.isEmpty()) {
        _fail(QStringLiteral("App 側 IP を自動検出できませんでした。手動で指定してください。"));
        co_return;
    }
    QString manifestUrl;
    try {
        firmwareServer_ = deps_.makeServer(folder);
        // The server gets the PC address, the manifest's file name and the camera's IP, and
        // returns the URL the camera must fetch.
        manifestUrl = firmwareServer_->start(pcAddress, _fileName(manifestPath), state().deviceIp);
    } catch (const std::exception& error) {
        _fail(QStringLiteral("配信サーバの起動に失敗しました: ") + errorText(error));
        co_return;
    }
    _update([&](OtaControllerState& served) {
        served.appIp = pcAddress;
        served.manifestUrl = manifestUrl;
    });
    _log(QStringLiteral("配信サーバ起動: ") + manifestUrl);

    // An empty key comes back after _ensurePaired has already called _fail, or when the controller
    // is gone, so nothing more is reported here.
    QByteArray key = co_await _ensurePaired();
    if (gone(self) || key.isEmpty())
        co_return;

    auto client = client_;
    int retries = 0;
    bool repaired = false;
    // Allows one re-pairing on 401 and up to startRetries repeats on 400, each with its own
    // budget. For example, 400, 400, 401, 202 ends accepted after the re-pairing.
    for (;;) {
        _update([&](OtaControllerState& starting) { starting.phase = OtaPhase::starting; });
        StartResult result;
        try {
            // The header is rebuilt on each pass, so every attempt goes out with the current key.
            const QByteArray authorization = pairingService_.authorizationHeader(key);
            result = co_await client->startOta(authorization, manifestUrl);
        } catch (const std::exception& error) {
            if (gone(self))
                co_return;
            _fail(QStringLiteral("OTA 開始リクエストに失敗しました: ") + errorText(error));
            co_return;
        }
        if (gone(self))
            co_return;
        // A first 401 is read as a key the camera no longer knows: the stored key is dropped and
        // pairing runs again.
        if (result == StartResult::unauthorized && !repaired) {
            _log(QStringLiteral("401 認証失敗 → 鍵失効とみなし再ペアリングして再試行します"));
            key = co_await _ensurePaired(true);
            if (gone(self) || key.isEmpty())
                co_return;
            repaired = true;
            continue;
        }
        // With startRetries 3, the first three 400 answers are retried startRetryDelay apart, and
        // the fourth falls through to the failure below.
        if (result == StartResult::badRequest && retries < startRetries) {
            ++retries;
            _log(QStringLiteral("start 400（manifest_url 取得失敗の疑い）→ 再試行 %1/%2")
                     .arg(retries)
                     .arg(startRetries));
            co_await clock_.sleep(startRetryDelay);
            if (gone(self))
                co_return;
            continue;
        }
        switch (result) {
        case StartResult::accepted:
            _log(repaired ? QStringLiteral("OTA 開始受理 (202・再ペアリング後)")
                          : QStringLiteral("OTA 開始受理 (202)"));
            _beginMonitoring();
            co_return;
        case StartResult::busy:
            // An update already running on the camera is followed like an accepted one.
            _log(QStringLiteral("409 busy: 進行中の OTA を監視します"));
            _beginMonitoring();
            co_return;
        // Reached only after a re-pairing, because a first 401 continues the loop.
        case StartResult::unauthorized:
            _fail(QStringLiteral(
                "再ペアリング後も認証に失敗しました (401)。デバイスの時刻ずれ、またはペアリング窓が"
                "閉じている可能性があります。デバイスを再起動してから再試行してください。"));
            co_return;
        case StartResult::badRequest:
            _fail(QStringLiteral("manifest_url の送信に繰り返し失敗しました (400)。"
                                 "デバイスを再起動してから再試行してください。"));
            co_return;
        }
    }
}

QCoro::Task<QByteArray> OtaController::_ensurePaired(bool forceRepair) {
    QPointer self(this);
    const QString id = state().deviceId;
    // Unless forced, a stored key for a known id is reused without asking the camera. An empty id
    // skips the lookup and pairs.
    if (!forceRepair && !id.isEmpty()) {
        const std::optional<PairedDevice> stored = co_await pairingService_.load(id);
        if (gone(self))
            co_return QByteArray();
        if (stored) {
            _update([&](OtaControllerState& paired) { paired.paired = true; });
            co_return stored->k;
        }
    }
    // A forced repair deletes the stored key first, so a failed pairing cannot leave the rejected
    // key behind.
    if (forceRepair && !id.isEmpty()) {
        co_await pairingService_.remove(id);
        if (gone(self))
            co_return QByteArray();
    }
    _update([](OtaControllerState& pairing) {
        pairing.phase = OtaPhase::pairing;
        pairing.paired = false;
    });
    _log(forceRepair ? QStringLiteral("再ペアリングを実行（旧鍵を破棄）")
                     : QStringLiteral("未ペアリング → 自動ペアリングを実行"));

    auto client = client_;
    QString lastError;
    // Makes up to pairAttempts requests, pairRetryDelay apart, each with a fresh 32-byte client
    // nonce. A 403 or a failed save stops at once.
    for (int attempt = 1; attempt <= pairAttempts; ++attempt) {
        try {
            const QByteArray clientNonce = pairingService_.randomBytes(32);
            const QString nonceText = QString::fromLatin1(clientNonce.toBase64());
            const PairResult answer = co_await client->pair(nonceText);
            if (gone(self))
                co_return QByteArray();
            if (answer.succeeded) {
                // The device nonce must be strict base64; otherwise the FormatError is caught
                // below and counts as a failed attempt.
                const auto deviceNonce = QByteArray::fromBase64Encoding(
                    answer.deviceNonce.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!deviceNonce)
                    throw FormatError(QStringLiteral("the device nonce is not base64"));
                // The key is derived from the raw bytes of both nonces, not from their base64
                // text.
                const QByteArray key =
                    OtaPairingService::deriveSharedKey(clientNonce, deviceNonce.decoded);
                // A camera that sends no id leaves the id known before, which may itself be empty.
                const QString deviceId = answer.deviceId.isEmpty() ? id : answer.deviceId;
                const PairedDevice record{deviceId, state().deviceIp, key, clock_.nowUnixSeconds()};
                // The camera has agreed this key: pairing again would only replace it there, so
                // a key that cannot be kept here ends the update instead of another attempt.
                std::optional<QString> notSaved;
                try {
                    co_await pairingService_.save(record);
                } catch (const std::exception& error) {
                    notSaved = errorText(error);
                }
                if (gone(self))
                    co_return QByteArray();
                if (notSaved) {
                    _fail(QStringLiteral("ペアリングの鍵を保存できませんでした: ") + *notSaved);
                    co_return QByteArray();
                }
                _update([&](OtaControllerState& paired) {
                    paired.deviceId = deviceId;
                    paired.paired = true;
                });
                _log(QStringLiteral("ペアリング完了: %1（試行 %2/%3）")
                         .arg(deviceId)
                         .arg(attempt)
                         .arg(pairAttempts));
                co_return key;
            }
            const QString text = answer.errorText.value_or(QString());
            // 403 ends pairing with no further attempts; the message tells the user that
            // restarting the camera opens the pairing window.
            if (answer.statusCode == 403) {
                _fail(QStringLiteral("ペアリング失敗 (403): ") + text +
                      QStringLiteral(". デバイスを再起動するとペアリング窓が開きます。"));
                co_return QByteArray();
            }
            // A missing status shows as 0 in the text kept for the final failure message.
            lastError = QStringLiteral("HTTP %1: %2").arg(answer.statusCode.value_or(0)).arg(text);
            _log(QStringLiteral("ペアリング失敗（試行 %1/%2）: %3")
                     .arg(attempt)
                     .arg(pairAttempts)
                     .arg(lastError));
        } catch (const std::exception& error) {
            if (gone(self))
                co_return QByteArray();
            lastError = errorText(error);
            _log(QStringLiteral("ペアリング通信エラー（試行 %1/%2）: %3")
                     .arg(attempt)
                     .arg(pairAttempts)
                     .arg(lastError));
        }
        // There is no delay after the last attempt; the loop ends and fails with the last error.
        if (attempt < pairAttempts) {
            co_await clock_.sleep(pairRetryDelay);
            if (gone(self))
                co_return QByteArray();
        }
    }
    _fail(QStringLiteral("ペアリングに失敗しました（%1 回試行）。最後のエラー: %2")
              .arg(pairAttempts)
              .arg(lastError));
    co_return QByteArray();
}

void OtaController::_beginMonitoring() {
    _update([&](OtaControllerState& monitoring) { monitoring.phase = OtaPhase::monitoring; });
    // Kept for the poller's life, since the poller is built on a reference to this client.
    pollerClient_ = client_;
    // Parented to the controller. Its signals reach lambdas owned by this object, so one
    // disconnect in _stopMonitoring removes them all.
    progressPoller_ = new OtaProgressPoller(*pollerClient_, clock_, this);
    connect(progressPoller_, &OtaProgressPoller::progress, this,
            [this](const OtaProgress& progress) { _onProgress(progress); });
    connect(progressPoller_, &OtaProgressPoller::pollError, this,
            [this](const QString& message) { _onProgressError(message); });
    progressPoller_->start();
}

void OtaController::_stopMonitoring() {
    if (progressPoller_) {
        // Disconnecting first ensures no later signal reaches _onProgress or _onProgressError.
        progressPoller_->disconnect(this);
        progressPoller_->dispose();
        // It may be inside its own emission right now.
        progressPoller_->deleteLater();
        progressPoller_ = nullptr;
    }
}

void OtaController::_onProgress(const OtaProgress& progress) {
    // A zero count keeps the last known count, which the poll-error log reports.
    if (progress.writtenBytes > 0)
        lastWritten_ = progress.writtenBytes;
    _update([&](OtaControllerState& next) { next.progress = progress; });
    switch (progress.state) {
    // staged or commit leads to the reboot wait, which stops the poller. Later calls return
    // because the phase is already rebootWait.
    case DeviceOtaState::staged:
    case DeviceOtaState::commit:
        sawStaged_ = true;
        detached(lcOta(), QStringLiteral("[OtaController] reboot wait"), _enterRebootWait());
        return;
    case DeviceOtaState::rollbacked:
    case DeviceOtaState::failed:
        _fail(QStringLiteral("デバイスが失敗を報告しました (state=%1, error=%2)。"
                             "BL2 が自動ロールバック済のため安全側です。")
                  .arg(stateName(progress.state))
                  .arg(progress.error));
        return;
    // idle after a staged report counts as the camera having applied and restarted; idle before it
    // is ignored.
    case DeviceOtaState::idle:
        if (sawStaged_)
            detached(lcOta(), QStringLiteral("[OtaController] reboot wait"), _enterRebootWait());
        return;
    default:
        return;
    }
}

void OtaController::_onProgressError(const QString&) {
    // Errors arriving after monitoring has ended are ignored.
    if (state().phase != OtaPhase::monitoring)
        return;
    // After staging, lost polls are read as the camera rebooting and lead into the reboot wait.
    // Before it they are only logged, and polling continues.
    if (sawStaged_) {
        detached(lcOta(), QStringLiteral("[OtaController] reboot wait"), _enterRebootWait());
        return;
    }
    _log(QStringLiteral("進捗ポーリング一時失敗（written=%1）。再接続を待機します。")
             .arg(lastWritten_));
}

QCoro::Task<> OtaController::_enterRebootWait() {
    const OtaPhase phase = state().phase;
    // Refuses entry once the wait has begun or the update has ended, so several triggers lead to
    // one wait.
    if (disposed_ || phase == OtaPhase::rebootWait || phase == OtaPhase::success ||
        phase == OtaPhase::failed)
        co_return;
    QPointer self(this);
    _stopMonitoring();
    _update([&](OtaControllerState& waiting) { waiting.phase = OtaPhase::rebootWait; });
    _log(QStringLiteral("適用準備完了 → 再起動待ち（最大 30s）"));
    auto client = client_;
    // Polls every rebootStep until rebootDeadline: 2 s steps within 30 s give about 15 status
    // reads.
    const MonoTime deadline = clock_.monotonicNow() + rebootDeadline;
    while (clock_.monotonicNow() < deadline) {
        co_await clock_.sleep(rebootStep);
        if (gone(self) || state().phase != OtaPhase::rebootWait)
            co_return;
        try {
            const LocalOtaStatus status = co_await client->getStatus();
            if (gone(self) || state().phase != OtaPhase::rebootWait)
                co_return;
            // A new, non-empty version means the camera has come back with the update.
            if (!status.fwVersion.isEmpty() && status.fwVersion != state().currentFwVersion) {
                _succeed(status.fwVersion);
                co_return;
            }
            // idle with the same or an empty version is also success, reporting the version known
            // before when none is given.
            if (status.otaState == DeviceOtaState::idle) {
                _succeed(status.fwVersion.isEmpty() ? state().currentFwVersion : status.fwVersion);
                co_return;
            }
        } catch (const std::exception&) {
            if (gone(self) || state().phase != OtaPhase::rebootWait)
                co_return;
        }
    }
    // Reaching the deadline without a deciding answer also counts as success, with the version
    // known before the update.
    _succeed(state().currentFwVersion);
}

void OtaController::_succeed(const QString& version) {
    // Disarming the timer first means no overall timeout fires into a finished update.
    _disarmOverallTimeout();
    _teardown();
    _update([&](OtaControllerState& next) {
        next.phase = OtaPhase::success;
        next.newFwVersion = version;
    });
    _log(QStringLiteral("更新成功: fw=") + version);
}

void OtaController::_fail(const QString& message) {
    _disarmOverallTimeout();
    _teardown();
    _update([&](OtaControllerState& next) {
        next.phase = OtaPhase::failed;
        next.errorMessage = message;
    });
    _log(QStringLiteral("失敗: ") + message);
}

void OtaController::_teardown() {
    _stopMonitoring();
    if (firmwareServer_) {
        firmwareServer_->stop();
        // Dropped, so the next start builds a new server through makeServer.
        firmwareServer_.reset();
    }
}

QCoro::Task<> OtaController::cancel() {
    // Only a monitored update can be cancelled here.
    if (disposed_ || state().phase != OtaPhase::monitoring)
        co_return;
    QPointer self(this);
    // Compared after the awaits to see whether a new update has begun.
    const quint64 update = updateSerial_;
    _disarmOverallTimeout();
    _log(QStringLiteral("ユーザ中止 → POST /ota/cancel"));
    auto client = client_;
    const QString deviceId = state().deviceId;
    const std::optional<PairedDevice> stored = co_await pairingService_.load(deviceId);
    if (gone(self))
        co_return;
    // Without a stored key no cancel order is sent. The camera's answer is not inspected; the
    // local update ends below either way.
    if (stored) {
        try {
            const QByteArray authorization = pairingService_.authorizationHeader(stored->k);
            co_await client->cancelOta(authorization);
        } catch (const std::exception& error) {
            if (gone(self))
                co_return;
            _log(QStringLiteral("cancel 送信エラー: ") + errorText(error));
        }
        if (gone(self))
            co_return;
    }
    // The poller ran on while we waited: a staged or failed record has moved the update on, and
    // that is what the camera did.
    if (state().phase != OtaPhase::monitoring || update != updateSerial_)
        co_return;
    _teardown();
    _update([&](OtaControllerState& next) { next.phase = OtaPhase::cancelled; });
}

QCoro::Task<> OtaController::reset() {
    // Works in any phase; the timer, poller and server go first.
    _disarmOverallTimeout();
    _teardown();
    // A check still running belongs to the selection dropped here.
    ++selectionSerial_;
    check_.request_stop();
    validatedManifest_.reset();
    // A fresh state that keeps only what is known of the camera.
    _update([](OtaControllerState& next) {
        OtaControllerState fresh;
        fresh.deviceIp = next.deviceIp;
        fresh.deviceId = next.deviceId;
        fresh.currentFwVersion = next.currentFwVersion;
        fresh.paired = next.paired;
        next = std::move(fresh);
    });
    co_return;
}

void OtaController::dispose() {
    // A second dispose does nothing.
    if (disposed_)
        return;
    _disarmOverallTimeout();
    _teardown();
    // A bundle still being hashed is of no use to anyone now.
    check_.request_stop();
    // Set after teardown; from here _update publishes nothing and gone ends suspended steps.
    disposed_ = true;
}

void OtaController::_armOverallTimeout() {
    _disarmOverallTimeout();
    // Each arm replaces the previous timer, so only the latest start's timer can fire.
    overallTimer_ = clock_.createTimer(this);
    connect(overallTimer_.get(), &ClockTimer::timeout, this, [this] {
        // A timeout while the state is not busy is ignored.
        if (!state().isBusy())
            return;
        _log(QStringLiteral("全体タイムアウト（1800s）→ 中止扱い"));
        _fail(QStringLiteral("全体タイムアウト（1800s）。"));
    });
    overallTimer_->start(overallLimit);
}

void OtaController::_disarmOverallTimeout() {
    overallTimer_.reset();
}

} // namespace orv
