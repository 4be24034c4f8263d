/*
 * The settings page for the selected camera. It builds a column of banners and cards and keeps one
 * SettingsScreenState. Each card edit changes that state through _update, and _refresh redraws
 * every card from it, and also whenever the camera holder, the app preferences or the cloud update
 * holder change. On first show, and again after the camera is forgotten, coroutines read the
 * camera's configuration and status and apply them only while the same camera is still selected.
 * Saves, clock sync, reboot and factory reset run as detached coroutines: each sets a busy flag,
 * posts, shows a snack bar and clears the flag. The camera_ counter and a QPointer to the page let
 * each coroutine drop its outcome once the page has closed or restarted.
 */
#include "settings_screen.h"

#include "actions_card.h"
#include "app_behavior_card.h"
#include "clock_card.h"
#include "core/errors.h"
#include "core/guarded.h"
#include "core/wait_at_most.h"
#include "device_info_card.h"
#include "image_card.h"
#include "licence_page.h"
#include "network_card.h"
#include "schedule_card.h"
#include "services/cam/cam_notifier.h"
#include "services/cam_http_client.h"
#include "services/clock/clock_sync_service.h"
#include "services/cloud/cloud_updates.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/settings/settings_sync_service.h"
#include "sync_banners.h"
#include "time_picker_dialog.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/plain_label.h"
#include "ui/pull_refresh_area.h"
#include "ui/symbol_icon.h"
#include "ui/wrapped_text.h"
#include "widgets/back_to_home_guard.h"

#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace orv {

namespace {

// Reads the status once through a client of its own. A std::exception from the read becomes an
// empty result, so the caller sees no status instead of a failure.
QCoro::Task<std::optional<CamStatus>> readStatus(Clock& clock, CamEndpoint endpoint) {
    CamHttpClient client(clock, endpoint);
    std::optional<CamStatus> status;
    try {
        auto read = client.getStatus();
        status = co_await read;
    } catch (const std::exception&) {
        // Not shown: the app type falls back to the last known status.
    }
    co_return status;
}

// Normalises a MAC for comparison by trimming and upper-casing it, so " aa:bb " and "AA:BB"
// compare equal. An absent or blank MAC becomes nullopt, so it cannot take part in the MAC check
// of sameCamera.
std::optional<QString> knownMac(const std::optional<QString>& mac) {
    const QString text = mac.value_or(QString()).trimmed().toUpper();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The camera a result was read from is still the selected one (a recovered camera may come
// back at another address, and a typed address gains its MAC from the first status). Where
// both MACs are known they decide: another camera may answer at the same address.
bool sameCamera(const std::optional<CamEndpoint>& current, const CamEndpoint& read) {
    // Nothing is selected any more, so no result can belong to the selection.
    if (!current)
        return false;
    const std::optional<QString> mac = knownMac(current->mac);
    const std::optional<QString> readMac = knownMac(read.mac);
    // Both MACs known: they alone decide, even when the IP addresses differ, as for a recovered
    // camera at a new address.
    if (mac && readMac)
        return *mac == *readMac;
    // At least one MAC unknown: the address decides, as for a typed address whose MAC has not been
    // read yet.
    return current->ip == read.ip;
}

} // namespace

// Delegates with value-initialised action dependencies. The checks of clockSync_, cloud_ and
// buildOtaScreen_ further down then decide what the clock sync, update check and OTA page do.
SettingsScreen::SettingsScreen(SettingsScreenDeps deps, QWidget* parent)
    : SettingsScreen(deps, SettingsActionDeps{}, parent) {}

SettingsScreen::SettingsScreen(SettingsScreenDeps deps, SettingsActionDeps actions, QWidget* parent)
    : QWidget(parent), clock_(deps.clock), cam_(deps.cam), link_(deps.link),
      appPrefs_(deps.appPrefs), clockSync_(actions.clockSync), cloud_(actions.cloud),
      buildOtaScreen_(std::move(actions.buildOtaScreen)), cache_(deps.prefs) {
    setObjectName(QStringLiteral("settingsScreen"));
    // Taken when the page opens, for its Escape; Tab passes the page by, having nothing to show.
    setFocusPolicy(Qt::ClickFocus);

    // Seeded before the cards exist, so the subnet text and the first _refresh below already show
    // known values.
    state_ = _seeded();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The app bar creates busyLine_, which _refresh uses, so it is built before any refresh can
    // run.
    layout->addWidget(_buildAppBar());

    scroll_ = new PullRefreshArea(clock_, this);
    scroll_->setObjectName(QStringLiteral("settingsList"));
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A pull on the list starts a device sync that keeps the indicator up until it ends.
    connect(scroll_, &PullRefreshArea::refreshRequested, this, &SettingsScreen::_pullToRefresh);
    // One column, no wider than a form reads well, centred on a wide window.
    auto* listWidget = new QWidget(scroll_);
    auto* centred = new QHBoxLayout(listWidget);
    centred->setContentsMargins(16, 8, 16, 24);
    auto* column = new QWidget(listWidget);
    column->setMaximumWidth(pageColumnMaxWidth);
    // The two equal stretches split whatever the capped column leaves, keeping it centred. The
    // factor 100 gives the column nearly all the extra room first.
    centred->addStretch(1);
    centred->addWidget(column, 100);
    centred->addStretch(1);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    // Every card pointer that _refresh and the connections below use is set here, so this must run
    // before them.
    _buildCards(list);
    list->addStretch(1);
    scroll_->setWidget(listWidget);
    layout->addWidget(scroll_, 1);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WidgetWithChildrenShortcut fires only while focus is in the page or its children, which is
    // why the page takes focus on click.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SettingsScreen::_close);
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    // F5 goes through the area's own pull, so it takes the same path as a pull gesture.
    connect(refresh, &QShortcut::activated, scroll_, &PullRefreshArea::pull);

    // The subnet field is filled only here and after a camera is forgotten, not in _refresh, so
    // text being typed is not overwritten by the next refresh.
    appBehaviorCard_->setSubnetText(state_.subnetCtrl);
    // Any change of the camera holder, the preferences or the cloud holder redraws the whole page
    // from state_.
    connect(&cam_, &StateHolderBase::changed, this, &SettingsScreen::_refresh);
    connect(&cam_, &CamNotifier::cameraForgotten, this, &SettingsScreen::_onCameraForgotten);
    connect(&appPrefs_, &StateHolderBase::changed, this, &SettingsScreen::_refresh);
    if (cloud_)
        connect(cloud_, &StateHolderBase::changed, this, &SettingsScreen::_refresh);
    // First draw, showing the seeded state before any camera read.
    _refresh();
}

// Seeded at once from what is known, until the camera's own configuration arrives.
SettingsScreenState SettingsScreen::_seeded() const {
    SettingsScreenState seeded;
    const CamState& cam = cam_.state();
    // Without a status the seed keeps SettingsScreenState's defaults for the SSID, night mode and
    // country.
    if (cam.status) {
        seeded.ssidCtrl = cam.status->wifiSsid;
        seeded.nightOn = cam.status->nightMode;
        // Only a code listed in countryCodes() is taken, so the country combo is never given a
        // code it does not offer.
        if (cam.status->countryCode && countryCodes().contains(*cam.status->countryCode))
            seeded.countryCode = *cam.status->countryCode;
    }
    // No override stored gives an empty subnet text.
    seeded.subnetCtrl = appPrefs_.state().subnetOverride.value_or(QString());
    return seeded;
}

// The camera let go (for another one at the same address, or by a disconnect): nothing the page
// read or was given for it stays, and the page starts again for the camera now selected, if
// any, as it does when opened.
void SettingsScreen::_onCameraForgotten() {
    // A new camera generation: every coroutine that captured the previous value drops its outcome
    // instead of writing into the fresh state.
    ++camera_;
    // After the holder has published the state of the camera now selected.
    QTimer::singleShot(0, this, [this] {
        // The page closed before the timer ran, so there is nothing to restart.
        if (!_isShown())
            return;
        state_ = _seeded();
        appBehaviorCard_->setSubnetText(state_.subnetCtrl);
        _refresh();
        // Without a camera (a disconnect) there is nothing to read.
        if (!started_ || !cam_.state().endpoint)
            return;
        detached(lcUi(), QStringLiteral("[SettingsScreen] device sync"), _syncFromDevice());
        detached(lcUi(), QStringLiteral("[SettingsScreen] update check"), _checkCloudOta());
    });
}

QWidget* SettingsScreen::_buildAppBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(symbolIcon(Symbol::back, QPalette::WindowText, back));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(back->toolTip());
    connect(back, &QToolButton::clicked, this, &SettingsScreen::_close);
    row->addWidget(back);
    auto* title = new PlainLabel(QStringLiteral("Settings"), bar);
    title->setAccessibleName(title->text());
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    title->setFont(font);
    row->addWidget(title, 1);
    auto* rowHolder = new QWidget(bar);
    rowHolder->setFixedHeight(56);
    rowHolder->setLayout(row);
    column->addWidget(rowHolder);
    busyLine_ = new QProgressBar(bar);
    busyLine_->setObjectName(QStringLiteral("syncBusyLine"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator, with no progress value to
    // keep.
    busyLine_->setRange(0, 0);
    busyLine_->setTextVisible(false);
    busyLine_->setFixedHeight(3);
    busyLine_->setAccessibleName(QStringLiteral("同期中"));
    // Keeps its room while hidden, so the list does not jump when a sync starts.
    QSizePolicy keep = busyLine_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    busyLine_->setSizePolicy(keep);
    column->addWidget(busyLine_);
    return bar;
}

// The list's order: the two banners, the network card (USB-C) or its notice, the image, night
// mode and sleep time cards; the clock, device, application and action cards follow them.
void SettingsScreen::_buildCards(QVBoxLayout* list) {
    // Created without a parent. Adding it to the layout parents it to the column.
    syncErrorBanner_ = new SyncErrorBanner;
    connect(syncErrorBanner_, &SyncErrorBanner::editOfflineRequested, this,
            &SettingsScreen::_editOffline);
    // Retry and resync both start a fresh device read, which clears both banners as it begins.
    connect(syncErrorBanner_, &SyncErrorBanner::retryRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] device sync"), _syncFromDevice());
    });
    list->addWidget(syncErrorBanner_);

    offlineBanner_ = new OfflineBanner;
    connect(offlineBanner_, &OfflineBanner::resyncRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] device sync"), _syncFromDevice());
    });
    list->addWidget(offlineBanner_);

    networkCard_ = new NetworkCard;
    // Edits change only state_. Nothing reaches the camera until the card's save is pressed.
    connect(networkCard_, &NetworkCard::ssidEdited, this,
            [this](const QString& text) { _update([&](auto& s) { s.ssidCtrl = text; }); });
    connect(networkCard_, &NetworkCard::passEdited, this,
            [this](const QString& text) { _update([&](auto& s) { s.passCtrl = text; }); });
    connect(networkCard_, &NetworkCard::countryChosen, this,
            [this](const QString& code) { _update([&](auto& s) { s.countryCode = code; }); });
    connect(networkCard_, &NetworkCard::saveRequested, this, [this] {
        // _saveNetwork validates the form first and stops there when it fails.
        detached(lcUi(), QStringLiteral("[SettingsScreen] network save"), _saveNetwork());
    });
    // Both the network card and its notice stay in the list, and _refresh shows exactly one of
    // them, chosen by the link.
    list->addWidget(networkCard_);

    networkNotice_ = new NetworkNotice;
    connect(networkNotice_, &NetworkNotice::helpRequested, this, &SettingsScreen::_showUsbHelp);
    list->addWidget(networkNotice_);

    imageCard_ = new ImageCard;
    connect(imageCard_, &ImageCard::resolutionChosen, this,
            [this](const QString& token) { _update([&](auto& s) { s.resolution = token; }); });
    connect(imageCard_, &ImageCard::intervalChosen, this,
            [this](const QString& token) { _update([&](auto& s) { s.captureInterval = token; }); });
    connect(imageCard_, &ImageCard::saveRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] image save"), _saveImage());
    });
    list->addWidget(imageCard_);

    nightCard_ =
        new ScheduleCard({.title = QStringLiteral("Night Mode"), .note = {}, .example = false});
    nightCard_->setObjectName(QStringLiteral("nightCard"));
    connect(nightCard_, &ScheduleCard::switched, this,
            [this](bool on) { _update([&](auto& s) { s.nightOn = on; }); });
    // Each schedule card has its own picker handler, because their default times differ.
    connect(nightCard_, &ScheduleCard::pickRequested, this, &SettingsScreen::_selectTime);
    connect(nightCard_, &ScheduleCard::saveRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] night mode save"), _saveNightmode());
    });
    list->addWidget(nightCard_);

    sleepCard_ = new ScheduleCard(
        {.title = QStringLiteral("Sleep Time（映像転送停止）"),
         .note = QStringLiteral(
             "この時間帯は映像が転送されません（自動の定期撮像・クラウド転送とアプリの自動ライブ"
             "再生を停止）。手動のライブ/スナップは利用できます。Night Mode "
             "とは独立して設定できます。"),
         .example = true});
    sleepCard_->setObjectName(QStringLiteral("sleepCard"));
    connect(sleepCard_, &ScheduleCard::switched, this,
            [this](bool on) { _update([&](auto& s) { s.sleepOn = on; }); });
    connect(sleepCard_, &ScheduleCard::pickRequested, this, &SettingsScreen::_selectSleepTime);
    connect(sleepCard_, &ScheduleCard::saveRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] sleep time save"), _saveSleeptime());
    });
    list->addWidget(sleepCard_);

    clockCard_ = new ClockCard;
    connect(clockCard_, &ClockCard::syncRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] clock sync"), _syncClock());
    });
    list->addWidget(clockCard_);

    deviceInfoCard_ = new DeviceInfoCard;
    list->addWidget(deviceInfoCard_);

    appBehaviorCard_ = new AppBehaviorCard;
    connect(appBehaviorCard_, &AppBehaviorCard::changed, this,
            [this](const AppSettingsChanges& change) {
                // Application settings bypass state_ and go straight to the preferences store. Its
                // changed signal then redraws the page.
                appPrefs_.update(appPrefs_.state().copyWith(change));
            });
    connect(appBehaviorCard_, &AppBehaviorCard::subnetSubmitted, this,
            &SettingsScreen::_submitSubnet);
    list->addWidget(appBehaviorCard_);

    actionsCard_ = new ActionsCard;
    connect(actionsCard_, &ActionsCard::rebootRequested, this,
            [this] { detached(lcUi(), QStringLiteral("[SettingsScreen] reboot"), _rebootCam()); });
    connect(actionsCard_, &ActionsCard::otaRequested, this, &SettingsScreen::_openOta);
    connect(actionsCard_, &ActionsCard::licencesRequested, this, &SettingsScreen::_openLicences);
    list->addWidget(actionsCard_);

    // Shown only on a USB-C link, as decided in _refresh.
    factoryResetCard_ = new FactoryResetCard;
    connect(factoryResetCard_, &FactoryResetCard::resetRequested, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] factory reset"), _factoryReset());
    });
    list->addWidget(factoryResetCard_);
}

void SettingsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts a sync. Showing the page again, for example after a pushed page
    // is popped, does not re-read the camera.
    if (started_)
        return;
    started_ = true;
    // After the first frame, so that the page shows its seeded values while the camera is read.
    QTimer::singleShot(0, this, [this] {
        detached(lcUi(), QStringLiteral("[SettingsScreen] device sync"), _syncFromDevice());
        detached(lcUi(), QStringLiteral("[SettingsScreen] update check"), _checkCloudOta());
    });
}

void SettingsScreen::_update(const std::function<void(SettingsScreenState&)>& change) {
    // Every state change goes through here, so the cards always show state_ right after it
    // changes.
    change(state_);
    _refresh();
}

// Shows the state in every card; the cards block their own signals while they are set, so
// nothing shown here comes back as an edit.
void SettingsScreen::_refresh() {
    const std::optional<CamEndpoint>& endpoint = cam_.state().endpoint;
    // USB-C is decided by how the selected endpoint was discovered. With no endpoint the notice is
    // shown instead of the network card.
    const bool usb = endpoint && endpoint->method == DiscoveryMethod::usbDirect;
    busyLine_->setVisible(state_.syncing);
    syncErrorBanner_->setVisible(state_.syncError);
    offlineBanner_->setVisible(state_.offline);
    networkCard_->setVisible(usb);
    networkNotice_->setVisible(!usb);
    networkCard_->showState(state_);
    imageCard_->showState(state_);
    nightCard_->showState(state_.nightOn, state_.nightStart, state_.nightEnd,
                          state_.savingNightmode);
    sleepCard_->showState(state_.sleepOn, state_.sleepStart, state_.sleepEnd,
                          state_.savingSleeptime);
    const std::optional<CamStatus>& status = cam_.state().status;
    clockCard_->showState(status, state_.countryCode, state_.syncingClock);
    deviceInfoCard_->showState(status);
    appBehaviorCard_->showState(appPrefs_.state());
    // The OTA entry is flagged only while a cloud holder exists and reports an update as
    // available.
    actionsCard_->showState(state_.rebooting,
                            cloud_ && cloud_->cloudState().phase == CloudOtaPhase::available);
    factoryResetCard_->setVisible(usb);
    factoryResetCard_->showState(state_.resetting);
}

void SettingsScreen::_close() {
    Navigator* navigator = Navigator::of(this);
    // Pops only when this page is on top, so Escape or Back does nothing while another page covers
    // it.
    if (navigator != nullptr && navigator->top() == this)
        navigator->pop();
}

bool SettingsScreen::_isShown() const {
    const Navigator* navigator = Navigator::of(this);
    // True with no navigator at all, or while the page is anywhere in the stack, even covered.
    // "Shown" means still open, not visible.
    return navigator == nullptr || navigator->pages().contains(const_cast<SettingsScreen*>(this));
}

// Pull-to-refresh and F5: the pull indicator stays until that sync has ended.
void SettingsScreen::_pullToRefresh() {
    // The indicator is turned on before the sync starts, so F5 shows it too.
    scroll_->setRefreshing(true);
    detached(lcUi(), QStringLiteral("[SettingsScreen] device sync"), _syncFromPull());
}

QCoro::Task<> SettingsScreen::_syncFromPull() {
    QPointer<SettingsScreen> self(this);
    // The indicator goes however the sync ended; a failure is passed on to be logged.
    std::exception_ptr failure;
    try {
        auto sync = _syncFromDevice();
        co_await sync;
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have been deleted during the await, and scroll_ belongs to it.
    if (self)
        scroll_->setRefreshing(false);
    // Rethrown so that the detached runner logs the failure after the indicator is gone.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SettingsScreen::_syncFromDevice() {
    QPointer<SettingsScreen> self(this);
    // A copy, so the camera read stays the one selected at the start, even if the selection
    // changes during the awaits.
    const std::optional<CamEndpoint> endpoint = cam_.state().endpoint;
    if (!endpoint)
        co_return;
    // The generation at the start. A mismatch later means the page has restarted for another
    // camera.
    const quint64 camera = camera_;
    // Bound to the objects the page refers to, so they stay usable after awaits without going
    // through this.
    Clock& clock = clock_;
    CamNotifier& cam = cam_;
    // A new read clears both banners and shows the busy line until one of the outcomes below
    // clears it.
    _update([](auto& s) {
        s.syncing = true;
        s.syncError = false;
        s.offline = false;
    });

    // The configuration is read after the connect-time set-up wrote its default schedules,
    // unless that takes longer than the bound; a failure of this wait is no reason to stop.
    auto initDone = waitAtMost(clock, cam.connectInitDone(), connectInitWait);
    co_await initDone;
    // After every await the page may have closed or restarted, and each such case ends the read
    // without touching state_.
    if (!self || !self->_isShown() || camera != self->camera_)
        co_return;

    std::optional<DeviceConfig> config;
    try {
        const SettingsSyncService service(clock, *endpoint);
        auto load = service.load();
        // On failure config stays empty, which later turns on the error banner.
        config = co_await load;
    } catch (const std::exception&) {
        // Each attempt was logged by the service; the banner tells the user.
    }
    // The generation is not checked here, because the checks after the status read cover it
    // together with the MAC.
    if (!self || !self->_isShown())
        co_return;
    // The configuration does not say whose it is: the status read right after it does, and
    // another camera answering there is taken as the selected one by the holder.
    auto statusRead = readStatus(clock, *endpoint);
    // readStatus turns a failed read into nullopt, so this await does not throw for it.
    const std::optional<CamStatus> fresh = co_await statusRead;
    if (!self || !self->_isShown())
        co_return;
    // When another camera answered, the holder is told, so it can take that camera as the selected
    // one.
    const bool another = fresh && CamNotifier::isAnotherCamera(*endpoint, *fresh);
    if (another)
        cam.anotherCameraAt(*endpoint, *fresh);
    // Another camera's values must not land in this one's fields, nor in the cache. A page
    // that has started again for another camera leaves its state to that start.
    if (another || camera != camera_ || !sameCamera(cam.state().endpoint, *endpoint)) {
        // Only the unchanged generation clears its own busy flag. A restarted page leaves its
        // state to the new start.
        if (camera == camera_)
            _update([](auto& s) { s.syncing = false; });
        co_return;
    }
    if (config) {
        _update([&](auto& s) {
            // The cache is keyed by the endpoint's MAC, so an endpoint without a MAC applies the
            // configuration but caches nothing.
            s = applyConfig(s, *config);
            s.syncing = false;
        });
        if (endpoint->mac)
            cache_.save(*endpoint->mac, *config);
    } else {
        // The error banner then offers to edit offline from the cache or to retry.
        _update([](auto& s) {
            s.syncing = false;
            s.syncError = true;
        });
    }

    const std::optional<CamStatus>& known = cam.state().status;
    // Fresh status first, then the last known one, else 3. For example, a failed status read with
    // no known status gives 3.
    const qint64 appType = fresh ? fresh->appType : known ? known->appType : 3;
    _update([&](auto& s) { s.appType = appType; });
    // Emitted only when the read got this far. None of the early returns above emit it.
    emit syncEnded();
}

void SettingsScreen::_editOffline() {
    const std::optional<CamEndpoint>& endpoint = cam_.state().endpoint;
    // A cached configuration exists only for an endpoint with a MAC that was saved after an
    // earlier successful read.
    const std::optional<DeviceConfig> cached =
        endpoint && endpoint->mac ? cache_.load(*endpoint->mac) : std::nullopt;
    // Without a cache, the fields keep what they show, and only the banners switch from error to
    // offline.
    _update([&](auto& s) {
        if (cached)
            s = applyConfig(s, *cached);
        s.syncError = false;
        s.offline = true;
    });
}

// Each call makes a new client for the endpoint selected at that moment, or null when none is
// selected.
std::unique_ptr<CamHttpClient> SettingsScreen::_getClient() const {
    const std::optional<CamEndpoint>& endpoint = cam_.state().endpoint;
    if (!endpoint)
        return nullptr;
    return std::make_unique<CamHttpClient>(clock_, *endpoint);
}

void SettingsScreen::_showSnackBar(const QString& message) {
    // No snack bar once the page has closed, nor where no Messenger is found above it.
    if (!_isShown())
        return;
    if (Messenger* messenger = Messenger::of(this))
        messenger->showSnackBar(message);
}

QCoro::Task<> SettingsScreen::_saveNetwork() {
    // The network card shows the SSID message itself, so a failed check only stops the save.
    if (!networkCard_->validate())
        co_return;
    // The body is taken from state_ at the moment of the click. Later edits do not change this
    // save.
    const NetworkConfig body = networkBody(state_);
    auto save = _save(
        &SettingsScreenState::savingNetwork,
        [body](CamHttpClient& client) { return client.postConfigNetwork(body); },
        QStringLiteral("保存しました。Cam の再起動後に有効になります。"));
    co_await save;
}

QCoro::Task<> SettingsScreen::_saveImage() {
    const ImageConfig body = imageBody(state_);
    auto save = _save(
        &SettingsScreenState::savingImage,
        [body](CamHttpClient& client) { return client.postConfigImage(body); },
        QStringLiteral("保存しました"));
    co_await save;
}

QCoro::Task<> SettingsScreen::_saveNightmode() {
    // The offset of this moment: a country chosen later does not change this save.
    const NightmodeConfig body = nightmodeBody(state_, _tzOffsetMin());
    auto save = _save(
        &SettingsScreenState::savingNightmode,
        [body](CamHttpClient& client) { return client.postConfigNightmode(body); },
        QStringLiteral("保存しました"));
    co_await save;
}

QCoro::Task<> SettingsScreen::_saveSleeptime() {
    // As for night mode, the offset is fixed when the save starts.
    const SleeptimeConfig body = sleeptimeBody(state_, _tzOffsetMin());
    auto save = _save(
        &SettingsScreenState::savingSleeptime,
        [body](CamHttpClient& client) { return client.postConfigSleeptime(body); },
        QStringLiteral("保存しました"));
    co_await save;
}

// busy selects which flag of the state shows this save. For example,
// &SettingsScreenState::savingImage makes only the image card's button busy.
QCoro::Task<> SettingsScreen::_save(bool SettingsScreenState::*busy,
                                    std::function<QCoro::Task<>(CamHttpClient&)> post,
                                    QString successText) {
    QPointer<SettingsScreen> self(this);
    // Held in the coroutine frame until the end, so the client outlives the post it serves.
    const std::unique_ptr<CamHttpClient> client = _getClient();
    if (!client) {
        _showSnackBar(QStringLiteral("Camera not connected"));
        co_return;
    }
    // Captured before the post, so a restart for another camera during the post is noticed after
    // it.
    const quint64 camera = camera_;
    _update([busy](auto& s) { s.*busy = true; });

    std::exception_ptr failure;
    try {
        auto sent = post(*client);
        co_await sent;
    } catch (...) {
        failure = std::current_exception();
    }
    // The page started again for another camera meanwhile: this outcome is not its.
    if (!self || !self->_isShown() || camera != camera_)
        co_return;
    if (failure) {
        _showSnackBar(QStringLiteral("保存に失敗しました: ") + errorText(failure));
    } else {
        _showSnackBar(successText);
        // The button stays busy until the page shows what the camera took.
        auto sync = _syncFromDevice();
        co_await sync;
    }
    // Checked again, because the sync above awaited and the page may have closed or restarted
    // meanwhile.
    if (self && self->_isShown() && camera == self->camera_)
        _update([busy](auto& s) { s.*busy = false; });
}

void SettingsScreen::_selectTime(bool start) {
    // With no time set yet, the picker opens at 19:00 for the start and 05:00 for the end.
    const TimeOfDay initial = start ? state_.nightStart.value_or(TimeOfDay{19, 0})
                                    : state_.nightEnd.value_or(TimeOfDay{5, 0});
    QPointer<SettingsScreen> self(this);
    // The picker may answer after the page is gone, hence the QPointer.
    showTimePicker(this, initial, [self, start](TimeOfDay picked) {
        if (self)
            self->_update([&](auto& s) { (start ? s.nightStart : s.nightEnd) = picked; });
    });
}

void SettingsScreen::_selectSleepTime(bool start) {
    // Sleep time opens at 09:00 and 17:00 when no time is set.
    const TimeOfDay initial = start ? state_.sleepStart.value_or(TimeOfDay{9, 0})
                                    : state_.sleepEnd.value_or(TimeOfDay{17, 0});
    QPointer<SettingsScreen> self(this);
    showTimePicker(this, initial, [self, start](TimeOfDay picked) {
        if (self)
            self->_update([&](auto& s) { (start ? s.sleepStart : s.sleepEnd) = picked; });
    });
}

void SettingsScreen::_showUsbHelp() {
    DialogHost* host = DialogHost::of(this);
    // Without a DialogHost above the page, the help cannot be shown and nothing happens.
    if (host == nullptr)
        return;
    auto* card = new DialogCard(QStringLiteral("USB-C 接続ヘルプ"));
    card->setObjectName(QStringLiteral("usbHelpDialog"));
    const QString text =
        QStringLiteral("ネットワーク設定を変更するには:\n"
                       "\n"
                       "1. デバイスを USB-C ケーブルで PC / スマートフォンに接続します。\n"
                       "2. Home 画面で「USB-C で接続」を押します。\n"
                       "3. 接続後、Settings からネットワーク設定（SSID / Passphrase / Country "
                       "Code）を変更できます。");
    card->content()->addWidget(new WrappedText(text, card));
    QPushButton* close = card->addButton(QStringLiteral("閉じる"), true);
    OverlayDialog* dialog = host->show(card);
    // The close button ends the dialog with 1.
    connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
}

QCoro::Task<> SettingsScreen::_checkCloudOta() {
    if (!cloud_)
        co_return;
    const CamState cam = cam_.state();
    QString deviceId;
    if (cam.endpoint && cam.endpoint->deviceId)
        deviceId = *cam.endpoint->deviceId;
    else if (cam.status)
        deviceId = cam.status->deviceId;
    // With no status the running version is empty.
    const QString running = cam.status ? cam.status->fwVersion : QString();
    QPointer<CloudUpdates> cloud = cloud_;
    auto check = cloud->check(deviceId, running, false);
    co_await check;
}

QCoro::Task<> SettingsScreen::_syncClock() {
    QPointer<SettingsScreen> self(this);
    // Without the clock sync service the user sees the same message as when no camera is
    // connected.
    if (!clockSync_) {
        _showSnackBar(QStringLiteral("Camera not connected"));
        co_return;
    }
    _update([](auto& s) { s.syncingClock = true; });
    // The offset of this moment: a country chosen while the sync runs does not change it.
    const qint64 offset = _tzOffsetMin();
    std::exception_ptr failure;
    try {
        auto sync = clockSync_->syncClock(true, offset);
        co_await sync;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a deleted page skips the snack bar, and _showSnackBar itself skips a closed page.
    if (!self)
        co_return;
    _showSnackBar(failure ? QStringLiteral("時刻の同期に失敗しました: ") + errorText(failure)
                          : QStringLiteral("時刻を同期しました"));
    // A page that is deleted or closed keeps no busy flag to clear.
    if (_isShown())
        _update([](auto& s) { s.syncingClock = false; });
}

QCoro::Task<> SettingsScreen::_rebootCam() {
    QPointer<SettingsScreen> self(this);
    // The client is made before the dialog, so a confirmed reboot goes to the camera that was
    // selected when the user was asked.
    std::unique_ptr<CamHttpClient> client = _getClient();
    if (!client) {
        _showSnackBar(QStringLiteral("Camera not connected"));
        co_return;
    }
    // The answer arrives through a callback; the reboot goes on in its own step.
    askConfirm(
        this,
        {.objectName = QStringLiteral("rebootDialog"),
         .title = QStringLiteral("Cam を再起動"),
         .text = QStringLiteral("Cam を再起動します。再起動中（約 30 秒）はライブ映像が途切れ、"
                                "Wi-Fi HaLow 経由の場合は再接続が必要です。続行しますか？"),
         .noText = QStringLiteral("キャンセル"),
         .yesText = QStringLiteral("再起動")},
        [self, held = std::shared_ptr<CamHttpClient>(std::move(client))](bool yes) {
            // Cancel, or a page deleted while the dialog was open, sends nothing.
            if (!yes || !self)
                return;
            // The callback is not a coroutine, so the post runs as its own detached task, keeping
            // the shared client alive.
            detached(lcUi(), QStringLiteral("[SettingsScreen] reboot"), self->_sendReboot(held));
        });
}

QCoro::Task<> SettingsScreen::_sendReboot(std::shared_ptr<CamHttpClient> camera) {
    QPointer<SettingsScreen> self(this);
    _update([](auto& s) { s.rebooting = true; });
    // A local reference, so the clock re-sync below can still be started after the page has been
    // deleted.
    CamNotifier& cam = cam_;
    std::exception_ptr failure;
    try {
        auto post = camera->postReboot();
        co_await post;
    } catch (...) {
        failure = std::current_exception();
    }
    // The re-sync starts even when the page is gone. Only the snack bar needs the page.
    if (!failure) {
        if (self)
            _showSnackBar(QStringLiteral("再起動コマンドを送信しました"));
        // Runs on after the page has closed: it belongs to the camera holder.
        detached(lcUi(), QStringLiteral("[SettingsScreen] clock re-sync"),
                 cam.resyncClockAfterRecovery());
    } else if (self) {
        _showSnackBar(QStringLiteral("再起動に失敗しました: ") + errorText(failure));
    }
    // The page may have closed during the post, and then it has no flag to clear.
    if (self && _isShown())
        _update([](auto& s) { s.rebooting = false; });
}

QCoro::Task<> SettingsScreen::_factoryReset() {
    QPointer<SettingsScreen> self(this);
    // The endpoint is read here only for its discovery method, which shapes what happens after the
    // reset.
    const std::optional<CamEndpoint> endpoint = cam_.state().endpoint;
    std::unique_ptr<CamHttpClient> client = _getClient();
    if (!endpoint || !client) {
        _showSnackBar(QStringLiteral("Camera not connected"));
        co_return;
    }
    // The link is decided when the user is asked, not when the reset completes.
    const bool usb = endpoint->method == DiscoveryMethod::usbDirect;
    askConfirm(this,
               {.objectName = QStringLiteral("factoryResetDialog"),
                .title = QStringLiteral("Factory Reset"),
                .text = QStringLiteral("Cam を工場出荷状態に戻します。Wi-Fi 認証情報（SSID / "
                                       "Passphrase）が消去され、再度 Setup Wizard "
                                       "での入力が必要になります。続行しますか？"),
                .noText = QStringLiteral("キャンセル"),
                .yesText = QStringLiteral("実行"),
                .yesIsDanger = true},
               [self, usb, held = std::shared_ptr<CamHttpClient>(std::move(client))](bool yes) {
                   // Cancel, or a page deleted during the dialog, sends nothing.
                   if (!yes || !self)
                       return;
                   detached(lcUi(), QStringLiteral("[SettingsScreen] factory reset"),
                            self->_sendFactoryReset(held, usb));
               });
}

QCoro::Task<> SettingsScreen::_sendFactoryReset(std::shared_ptr<CamHttpClient> camera,
                                                bool overUsb) {
    QPointer<SettingsScreen> self(this);
    _update([](auto& s) { s.resetting = true; });
    std::exception_ptr failure;
    try {
        auto post = camera->postFactoryReset();
        co_await post;
    } catch (...) {
        failure = std::current_exception();
    }
    // A page that closed during the post shows neither the outcome nor its dialogs.
    if (!self || !_isShown())
        co_return;
    if (failure) {
        _showSnackBar(QStringLiteral("Factory Reset に失敗しました: ") + errorText(failure));
    } else if (overUsb) {
        _showSnackBar(QStringLiteral("工場出荷状態に戻しました（Wi-Fi 認証情報を消去）。再度 "
                                     "Setup Wizard で Wi-Fi を設定してください。"));
        _update([](auto& s) {
            s.ssidCtrl.clear();
            s.passCtrl.clear();
        });
    } else {
        // Over any other link the camera drops off, so the page disconnects and goes home once the
        // notice is acknowledged.
        showNotice(this, QStringLiteral("factoryResetDoneDialog"),
                   QStringLiteral("Factory Reset 完了"),
                   QStringLiteral("Cam を工場出荷状態に戻しました。Wi-Fi "
                                  "認証情報が消去されたため、この Cam "
                                  "は切断されました。\n\n次回はデバイスを USB-C "
                                  "で本アプリに接続し、Setup Wizard でWi-Fi "
                                  "を再設定してください。"),
                   [self] {
                       if (self && self->_isShown())
                           disconnectAndGoHome(self, self->link_);
                   });
    }
    // Checked again, since the notice's callback may already have left the page.
    if (self && _isShown())
        _update([](auto& s) { s.resetting = false; });
}

void SettingsScreen::_submitSubnet(const QString& text) {
    const QString trimmed = text.trimmed();
    // Set without a refresh. The preferences update below emits changed, and that redraws the
    // page.
    state_.subnetCtrl = trimmed;
    // The empty text counts as absent: the store drops the key.
    appPrefs_.update(appPrefs_.state().copyWith({.subnetOverride = trimmed}));
    // Shown whatever was entered, including an empty text that clears the override.
    _showSnackBar(QStringLiteral("保存しました"));
}

void SettingsScreen::_openOta() {
    // Opens only with a selected camera and a page builder. The builder makes a new OTA page for
    // each open.
    if (!cam_.state().endpoint || !buildOtaScreen_)
        return;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(buildOtaScreen_());
}

void SettingsScreen::_openLicences() {
    // Without a navigator above the page, the licences are not opened.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(new LicencePage);
}

} // namespace orv
