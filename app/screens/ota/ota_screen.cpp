/*
 * Runs the firmware-update page. It binds a controller made for this page to the camera the camera
 * holder has selected, asks the cloud holder for an update, applies a prepared bundle and, after a
 * success, has the camera rebooted and checks the cloud again. Changes from the three holders all
 * lead to _refresh, which shows either a connect message or the full column of cards. The counter
 * `camera_` rises whenever the camera is forgotten. Each coroutine compares it, and a QPointer to
 * the page, after its awaits, so results for a camera that went or a page that was destroyed are
 * dropped.
 */
#include "ota_screen.h"

#include "cloud_update_card.h"
#include "core/guarded.h"
#include "ota_card_parts.h"
#include "ota_device_card.h"
#include "ota_log_card.h"
#include "ota_progress_card.h"
#include "ota_result_card.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "ui/confirm_dialog.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// The default opener when the deps give none; it returns a task that has already finished.
QCoro::Task<> openInBrowser(QUrl url) {
    QDesktopServices::openUrl(url);
    co_return;
}

} // namespace

// `controller_` is built from `makeController_` in this list, which works because the header
// declares `makeController_` before `controller_`.
OtaScreen::OtaScreen(OtaScreenDeps deps, QWidget* parent)
    : QWidget(parent), cam_(deps.cam), cloud_(deps.cloud),
      openUrl_(deps.openUrl ? std::move(deps.openUrl) : openInBrowser),
      animateBusy_(deps.animateBusy), makeController_(std::move(deps.makeController)),
      controller_(makeController_()) {
    setObjectName(QStringLiteral("otaScreen"));
    // The last phases start at the current ones, so a holder that is already in success or
    // prepared does not count as an edge on its first change.
    lastUpdatePhase_ = controller_->state().phase;
    lastCloudPhase_ = cloud_.cloudState().phase;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setIcon(symbolIcon(Symbol::back, QPalette::WindowText, back));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(back->toolTip());
    // Back pops only when this page is the navigator's top, so a click never pops a page above it.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop();
    });
    row->addWidget(back);
    auto* title = new PlainLabel(QStringLiteral("Firmware Update (OTA)"), bar);
    title->setAccessibleName(title->text());
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    title->setFont(font);
    row->addWidget(title, 1);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    bodyHolder_ = new QVBoxLayout(holder);
    bodyHolder_->setContentsMargins(16, 8, 16, 24);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);

    // Controller and cloud changes have handlers that watch for phase edges; camera changes only
    // refresh.
    connect(controller_.get(), &StateHolderBase::changed, this, &OtaScreen::_onUpdateChanged);
    connect(&cloud_, &StateHolderBase::changed, this, &OtaScreen::_onCloudChanged);
    connect(&cam_, &StateHolderBase::changed, this, &OtaScreen::_refresh);
    connect(&cam_, &CamNotifier::cameraForgotten, this, &OtaScreen::_onCameraForgotten);
    // Builds the first layout now, before the page is ever shown.
    _refresh();
}

void OtaScreen::_onCameraForgotten() {
    // Raising the counter at once makes any await still running for the old camera drop its
    // result, even before the deferred restart below.
    ++camera_;
    // After the holder has published the state of the camera now selected.
    QTimer::singleShot(0, this, [this] {
        // With the page gone from its navigator, or no camera selected, nothing restarts and the
        // old controller stays.
        if (!_isShown() || !cam_.state().endpoint)
            return;
        // An update under way was for the camera that went; its server and timers end here.
        controller_->dispose();
        // The new controller needs its own connection, and the flags are cleared so the next
        // refresh shows nothing of the old camera. The attach runs again only if showEvent has
        // already started the page; otherwise showEvent starts it.
        controller_ = makeController_();
        lastUpdatePhase_ = controller_->state().phase;
        connect(controller_.get(), &StateHolderBase::changed, this, &OtaScreen::_onUpdateChanged);
        attached_ = false;
        successHandled_ = false;
        rebooting_ = false;
        newFwAfterReboot_.reset();
        _refresh();
        if (started_)
            detached(lcUi(), QStringLiteral("[OtaScreen] camera attach"), _attach());
    });
}

// The page's update controller goes with it: its server and timers end here.
OtaScreen::~OtaScreen() {
    // `closed_` is set before dispose, so any change signal during dispose finds _refresh
    // returning early and _isShown false.
    closed_ = true;
    controller_->dispose();
}

void OtaScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The attach runs once, on the first show only. It is deferred to the next loop turn so the
    // show event finishes first.
    if (started_)
        return;
    started_ = true;
    QTimer::singleShot(0, this, [this] {
        detached(lcUi(), QStringLiteral("[OtaScreen] camera attach"), _attach());
    });
}

// A page counts as shown, until destroyed, while it is among its navigator's pages or whenever it
// has no navigator.
bool OtaScreen::_isShown() const {
    if (closed_)
        return false;
    const Navigator* navigator = Navigator::of(this);
    return navigator == nullptr || navigator->pages().contains(const_cast<OtaScreen*>(this));
}

// The id comes from the endpoint first, then from the status report, and last from what the
// controller holds.
QString OtaScreen::_targetDeviceId() const {
    const CamState& cam = cam_.state();
    if (cam.endpoint && cam.endpoint->deviceId)
        return *cam.endpoint->deviceId;
    if (cam.status && !cam.status->deviceId.isEmpty())
        return cam.status->deviceId;
    return controller_->state().deviceId;
}

QString OtaScreen::_runningFwVersion() const {
    const CamState& cam = cam_.state();
    return cam.status ? cam.status->fwVersion : QString();
}

// Busy while the cloud checks or downloads, or while the controller's own state says so.
bool OtaScreen::_cloudBusy() const {
    const CloudOtaPhase phase = cloud_.cloudState().phase;
    return phase == CloudOtaPhase::checking || phase == CloudOtaPhase::downloading ||
           controller_->state().isBusy();
}

// Without an endpoint it only signals its end. Otherwise `attached_` keeps the full layout shown
// even if the endpoint goes later.
QCoro::Task<> OtaScreen::_attach() {
    QPointer<OtaScreen> self(this);
    const CamState cam = cam_.state();
    if (!cam.endpoint) {
        emit attachEnded();
        co_return;
    }
    attached_ = true;
    // The counter is taken before the first await, so a camera change during the attach is noticed
    // afterwards.
    const quint64 camera = camera_;
    std::optional<QString> deviceId = cam.endpoint->deviceId;
    // The status report supplies the id when the endpoint has none; with neither, none is passed.
    if (!deviceId && cam.status && !cam.status->deviceId.isEmpty())
        deviceId = cam.status->deviceId;
    auto attach = controller_->attachDevice(cam.endpoint->ip, deviceId);
    co_await attach;
    // Started again for another camera: that start checks for it.
    if (!self || camera != self->camera_)
        co_return;
    // A bundle left from an earlier visit is not applied by this page: it checks afresh.
    bool force = false;
    // Resetting and then forcing the check discards a prepared or half-downloaded bundle before
    // asking the cloud again.
    const CloudOtaPhase phase = cloud_.cloudState().phase;
    if (phase == CloudOtaPhase::prepared || phase == CloudOtaPhase::downloading) {
        cloud_.reset();
        force = true;
    }
    auto check = cloud_.check(_targetDeviceId(), _runningFwVersion(), force);
    co_await check;
    // The end is signalled only while the page still exists.
    if (self)
        emit attachEnded();
}

QCoro::Task<> OtaScreen::_checkCloud(bool force) {
    auto check = cloud_.check(_targetDeviceId(), _runningFwVersion(), force);
    co_await check;
}

QCoro::Task<> OtaScreen::_downloadCloud() {
    auto download = cloud_.downloadAndPrepare();
    co_await download;
}

// The bundle is selected first. It is started only if the page is still shown and still on the
// same camera, and the controller says it can start.
QCoro::Task<> OtaScreen::_applyPrepared(QString manifestFile) {
    QPointer<OtaScreen> self(this);
    const quint64 camera = camera_;
    auto select = controller_->selectBundle(manifestFile);
    co_await select;
    if (!self || !self->_isShown() || camera != self->camera_ || !controller_->state().canStart())
        co_return;
    auto start = controller_->start();
    co_await start;
}

// Cancelling needs a confirmation; the QPointer covers a page closed while the dialog is open.
void OtaScreen::_cancel() {
    QPointer<OtaScreen> self(this);
    askConfirm(this,
               {.objectName = QStringLiteral("otaCancelDialog"),
                .title = QStringLiteral("OTA を中止"),
                .text = QStringLiteral("進行中のファームウェア更新を中止します。よろしいですか？"),
                .noText = QStringLiteral("続行"),
                .yesText = QStringLiteral("中止")},
               [self](bool yes) {
                   if (yes && self)
                       self->controller_->cancel();
               });
}

// `successHandled_` makes this run once per success. _retry and a camera change clear it.
QCoro::Task<> OtaScreen::_onOtaSuccess() {
    QPointer<OtaScreen> self(this);
    if (successHandled_)
        co_return;
    successHandled_ = true;
    // The reboot line appears only while the page is shown; the reboot itself is asked for in
    // either case.
    if (_isShown()) {
        rebooting_ = true;
        _refresh();
    }
    const quint64 camera = camera_;
    auto reboot = cam_.rebootAndRecoverAfterOta();
    // The reboot yields the version found afterwards, or none; an empty value is shown as "not
    // confirmed" by the result card.
    const std::optional<QString> found = co_await reboot;
    if (!self || !self->_isShown() || camera != self->camera_)
        co_return;
    rebooting_ = false;
    newFwAfterReboot_ = found;
    _refresh();
    // The cloud is reset and checked with force against the version now running, so the earlier
    // offer is not shown again.
    cloud_.reset();
    auto check = cloud_.check(_targetDeviceId(), _runningFwVersion(), true);
    co_await check;
    if (self)
        emit successEnded();
}

bool OtaScreen::isOpenableReleaseNotes(const QUrl& url) {
    // The scheme is compared case-insensitively, and a host is required, so an http address
    // without one is refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

QCoro::Task<> OtaScreen::_openReleaseNotes(QString url) {
    // Strict parsing makes a malformed string invalid, which the check below refuses.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isOpenableReleaseNotes(parsed))
        co_return;
    auto open = openUrl_(parsed);
    co_await open;
}

void OtaScreen::_retry() {
    // Clears the controller, the cloud and the success state, refreshes so the result card goes,
    // then checks the cloud without forcing.
    controller_->reset();
    cloud_.reset();
    successHandled_ = false;
    rebooting_ = false;
    newFwAfterReboot_.reset();
    _refresh();
    detached(lcUi(), QStringLiteral("[OtaScreen] update check"), _checkCloud(false));
}

void OtaScreen::_onUpdateChanged() {
    // Keeping the previous phase lets a success act only on the step into it, not on every later
    // change while in success.
    const std::optional<OtaPhase> previous = lastUpdatePhase_;
    const OtaPhase phase = controller_->state().phase;
    lastUpdatePhase_ = phase;
    _refresh();
    // The cards follow even when the page is not shown; success handling runs only while it is.
    if (!_isShown())
        return;
    if (phase == OtaPhase::success && previous != OtaPhase::success)
        detached(lcUi(), QStringLiteral("[OtaScreen] after the update"), _onOtaSuccess());
}

void OtaScreen::_onCloudChanged() {
    const std::optional<CloudOtaPhase> previous = lastCloudPhase_;
    const CloudOtaState cloud = cloud_.cloudState();
    lastCloudPhase_ = cloud.phase;
    _refresh();
    if (!_isShown())
        return;
    // A prepared bundle is applied only on the step into prepared, and only when it comes with a
    // manifest.
    if (cloud.phase == CloudOtaPhase::prepared && previous != CloudOtaPhase::prepared &&
        cloud.preparedManifest)
        detached(lcUi(), QStringLiteral("[OtaScreen] prepared bundle"),
                 _applyPrepared(*cloud.preparedManifest));
}

void OtaScreen::_buildFullLayout() {
    // Built once, on first need. It has no parent until the holder's layout adopts it.
    full_ = new QWidget;
    auto* column = new QVBoxLayout(full_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    deviceCard_ = new OtaDeviceCard(full_);
    cloudCard_ = new CloudUpdateCard(animateBusy_, full_);
    progressCard_ = new OtaProgressCard(animateBusy_, full_);
    resultCard_ = new OtaResultCard(animateBusy_, full_);
    retry_ = new QPushButton(QStringLiteral("やり直す"), full_);
    retry_->setIcon(symbolIcon(Symbol::refresh, QPalette::ButtonText, retry_));
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setAccessibleName(retry_->text());
    logCard_ = new OtaLogCard(full_);
    for (QWidget* part : std::initializer_list<QWidget*>{deviceCard_, cloudCard_, progressCard_,
                                                         resultCard_, retry_, logCard_})
        column->addWidget(part);
    column->addStretch(1);
    // The cloud card's refresh forces a check, unlike the one after a retry.
    connect(cloudCard_, &CloudUpdateCard::refreshRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[OtaScreen] update check"), _checkCloud(true));
    });
    connect(cloudCard_, &CloudUpdateCard::downloadRequested, this,
            [this] { detached(lcUi(), QStringLiteral("[OtaScreen] download"), _downloadCloud()); });
    connect(cloudCard_, &CloudUpdateCard::cancelRequested, this, &OtaScreen::_cancel);
    connect(cloudCard_, &CloudUpdateCard::releaseNotesRequested, this, [this](const QString& url) {
        detached(lcUi(), QStringLiteral("[OtaScreen] release notes"), _openReleaseNotes(url));
    });
    connect(retry_, &QPushButton::clicked, this, &OtaScreen::_retry);
    bodyHolder_->addWidget(full_);
}

void OtaScreen::_refresh() {
    if (closed_)
        return;
    // The full layout shows once attached or whenever an endpoint exists; `attached_` keeps it
    // after the endpoint is lost.
    const bool full = attached_ || cam_.state().endpoint.has_value();
    // Both bodies are made at most once and stay in the holder; after that only their visibility
    // switches.
    if (!full && message_ == nullptr) {
        message_ = new QWidget;
        auto* column = new QVBoxLayout(message_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        QLabel* text = textLine(QStringLiteral("デバイスに接続してから実行してください"), message_);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        bodyHolder_->addWidget(message_);
    }
    if (full && full_ == nullptr)
        _buildFullLayout();
    if (message_ != nullptr)
        message_->setVisible(!full);
    if (full_ == nullptr)
        return;
    full_->setVisible(full);
    if (!full)
        return;

    const OtaControllerState& update = controller_->state();
    const QString running = _runningFwVersion();
    deviceCard_->showState(update, running);
    cloudCard_->showState(cloud_.cloudState(), update, running, _cloudBusy());
    // After a success the camera's last report ("適用準備完了 100%") is stale: the result says
    // what became of it.
    const bool progress = update.phase != OtaPhase::success &&
                          (update.phase == OtaPhase::monitoring ||
                           update.phase == OtaPhase::rebootWait || update.progress.has_value());
    if (progress)
        progressCard_->showState(update);
    progressCard_->setVisible(progress);
    const bool finished = update.phase == OtaPhase::success || update.phase == OtaPhase::failed ||
                          update.phase == OtaPhase::cancelled;
    // The result card gets only finished phases, as its showState expects.
    if (finished)
        resultCard_->showState(update, rebooting_, newFwAfterReboot_);
    resultCard_->setVisible(finished);
    // Not while the camera reboots: the steps after the reboot reset the cloud state, which
    // would throw away what a retry had started meanwhile.
    retry_->setVisible(finished && !rebooting_);
    logCard_->showLog(update.log);
    // The log card hides while the log is empty.
    logCard_->setVisible(!update.log.isEmpty());
}

} // namespace orv
