#include "ota_screen.h"

#include "screens/settings/settings_widgets.h"
#include "services/cam/cam_notifier.h"
#include "services/clock/clock_sync_service.h"
#include "ui/confirm_dialog.h"
#include "ui/navigator.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

const QColor green(0x2E, 0x7D, 0x32);

QCoro::Task<> openInBrowser(QUrl url) {
    QDesktopServices::openUrl(url);
    co_return;
}

QLabel* textLine(const QString& text, QWidget* parent, bool small = false) {
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

QLabel* iconLabel(const QIcon& icon, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(20, 20));
    label->setFixedSize(22, 22);
    return label;
}

QString progressTitle(const OtaControllerState& update) {
    if (update.phase == OtaPhase::rebootWait)
        return QStringLiteral("再起動・確定中");
    switch (update.progress ? update.progress->state : DeviceOtaState::unknown) {
    case DeviceOtaState::idle:
        return QStringLiteral("待機");
    case DeviceOtaState::negotiate:
        return QStringLiteral("ネゴシエート中");
    case DeviceOtaState::downloading:
        return QStringLiteral("ダウンロード中");
    case DeviceOtaState::verifying:
        return QStringLiteral("検証中");
    case DeviceOtaState::staged:
        return QStringLiteral("適用準備完了");
    case DeviceOtaState::commit:
        return QStringLiteral("再起動・確定中");
    case DeviceOtaState::rollbacked:
        return QStringLiteral("ロールバック（失敗）");
    case DeviceOtaState::failed:
        return QStringLiteral("失敗");
    case DeviceOtaState::unknown:
        break;
    }
    return QStringLiteral("更新中");
}

bool isFinished(OtaPhase phase) {
    return phase == OtaPhase::success || phase == OtaPhase::failed || phase == OtaPhase::cancelled;
}

// Four-digit year, then the time with milliseconds; the microseconds are always zero here.
QString lastCheckedText(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

OtaScreen::OtaScreen(OtaScreenDeps deps, QWidget* parent)
    : QWidget(parent), cam_(deps.cam), cloud_(deps.cloud),
      openUrl_(deps.openUrl ? std::move(deps.openUrl) : openInBrowser),
      animateBusy_(deps.animateBusy), controller_(deps.makeController()) {
    setObjectName(QStringLiteral("otaScreen"));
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
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("戻る"));
    back->setAccessibleName(back->toolTip());
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->top() == this)
            navigator->pop();
    });
    row->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Firmware Update (OTA)"), bar);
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

    connect(controller_.get(), &StateHolderBase::changed, this, &OtaScreen::_onUpdateChanged);
    connect(&cloud_, &StateHolderBase::changed, this, &OtaScreen::_onCloudChanged);
    connect(&cam_, &StateHolderBase::changed, this, &OtaScreen::_rebuild);
    _rebuild();
}

// The page's update controller goes with it: its server and timers end here.
OtaScreen::~OtaScreen() {
    closed_ = true;
    controller_->dispose();
}

void OtaScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    QTimer::singleShot(0, this, [this] { _attach(); });
}

bool OtaScreen::_isShown() const {
    if (closed_)
        return false;
    const Navigator* navigator = Navigator::of(this);
    return navigator == nullptr || navigator->pages().contains(const_cast<OtaScreen*>(this));
}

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

bool OtaScreen::_cloudBusy() const {
    const CloudOtaPhase phase = cloud_.cloudState().phase;
    return phase == CloudOtaPhase::checking || phase == CloudOtaPhase::downloading ||
           controller_->state().isBusy();
}

QCoro::Task<> OtaScreen::_attach() {
    QPointer<OtaScreen> self(this);
    const CamState cam = cam_.state();
    if (!cam.endpoint) {
        emit attachEnded();
        co_return;
    }
    attached_ = true;
    std::optional<QString> deviceId = cam.endpoint->deviceId;
    if (!deviceId && cam.status && !cam.status->deviceId.isEmpty())
        deviceId = cam.status->deviceId;
    auto attach = controller_->attachDevice(cam.endpoint->ip, deviceId);
    co_await attach;
    if (!self)
        co_return;
    // A bundle left from an earlier visit is not applied by this page: it checks afresh.
    bool force = false;
    const CloudOtaPhase phase = cloud_.cloudState().phase;
    if (phase == CloudOtaPhase::prepared || phase == CloudOtaPhase::downloading) {
        cloud_.reset();
        force = true;
    }
    auto check = cloud_.check(_targetDeviceId(), _runningFwVersion(), force);
    co_await check;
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

QCoro::Task<> OtaScreen::_applyPrepared(QString manifestFile) {
    QPointer<OtaScreen> self(this);
    auto select = controller_->selectBundle(manifestFile);
    co_await select;
    if (!self || !self->_isShown() || !controller_->state().canStart())
        co_return;
    auto start = controller_->start();
    co_await start;
}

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

QCoro::Task<> OtaScreen::_onOtaSuccess() {
    QPointer<OtaScreen> self(this);
    if (successHandled_)
        co_return;
    successHandled_ = true;
    if (_isShown()) {
        rebooting_ = true;
        _rebuild();
    }
    auto reboot = cam_.rebootAndRecoverAfterOta();
    const std::optional<QString> found = co_await reboot;
    if (!self || !self->_isShown())
        co_return;
    rebooting_ = false;
    newFwAfterReboot_ = found;
    _rebuild();
    cloud_.reset();
    auto check = cloud_.check(_targetDeviceId(), _runningFwVersion(), true);
    co_await check;
    if (self)
        emit successEnded();
}

bool OtaScreen::isOpenableReleaseNotes(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

QCoro::Task<> OtaScreen::_openReleaseNotes(QString url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isOpenableReleaseNotes(parsed))
        co_return;
    auto open = openUrl_(parsed);
    co_await open;
}

void OtaScreen::_retry() {
    controller_->reset();
    cloud_.reset();
    successHandled_ = false;
    rebooting_ = false;
    newFwAfterReboot_.reset();
    _rebuild();
    _checkCloud(false);
}

void OtaScreen::_onUpdateChanged() {
    const std::optional<OtaPhase> previous = lastUpdatePhase_;
    const OtaPhase phase = controller_->state().phase;
    lastUpdatePhase_ = phase;
    _rebuild();
    if (!_isShown())
        return;
    if (phase == OtaPhase::success && previous != OtaPhase::success)
        _onOtaSuccess();
}

void OtaScreen::_onCloudChanged() {
    const std::optional<CloudOtaPhase> previous = lastCloudPhase_;
    const CloudOtaState cloud = cloud_.cloudState();
    lastCloudPhase_ = cloud.phase;
    _rebuild();
    if (!_isShown())
        return;
    if (cloud.phase == CloudOtaPhase::prepared && previous != CloudOtaPhase::prepared &&
        cloud.preparedManifest)
        _applyPrepared(*cloud.preparedManifest);
}

QString OtaScreen::_ctaLabel(const CloudOtaState& cloud, const OtaControllerState& update) {
    if (!update.isBusy()) {
        if (cloud.phase == CloudOtaPhase::downloading)
            return QStringLiteral("ダウンロード中…");
        if (cloud.phase == CloudOtaPhase::prepared)
            return QStringLiteral("適用準備中…");
        return QStringLiteral("更新開始");
    }
    switch (update.phase) {
    case OtaPhase::serving:
        return QStringLiteral("配信サーバ起動中…");
    case OtaPhase::pairing:
        return QStringLiteral("ペアリング中…");
    case OtaPhase::starting:
        return QStringLiteral("開始要求中…");
    case OtaPhase::monitoring:
        return QStringLiteral("更新中…");
    case OtaPhase::rebootWait:
        return QStringLiteral("再起動待ち…");
    default:
        return QStringLiteral("更新開始");
    }
}

void OtaScreen::_rebuild() {
    if (closed_)
        return;
    if (body_ != nullptr) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const OtaControllerState& update = controller_->state();
    if (!attached_ && !cam_.state().endpoint) {
        column->addStretch(1);
        auto* message = textLine(QStringLiteral("デバイスに接続してから実行してください"), body_);
        message->setAlignment(Qt::AlignCenter);
        column->addWidget(message);
        column->addStretch(1);
    } else {
        column->addWidget(_buildDeviceCard());
        column->addWidget(_buildCloudUpdateCard());
        if (update.phase == OtaPhase::monitoring || update.phase == OtaPhase::rebootWait ||
            update.progress)
            column->addWidget(_buildProgressCard());
        if (isFinished(update.phase)) {
            column->addWidget(_buildResultCard());
            column->addWidget(_buildRetryButton());
        }
        if (!update.log.isEmpty())
            column->addWidget(_buildLogCard());
        column->addStretch(1);
    }
    bodyHolder_->addWidget(body_);
    // At once, not on the layout's queued show: what the page says matches its state.
    body_->show();
}

QWidget* OtaScreen::_row(const QString& label, const QString& value) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    auto* name = textLine(label, line);
    name->setWordWrap(false);
    name->setFixedWidth(130);
    QFont font = name->font();
    font.setWeight(QFont::Medium);
    name->setFont(font);
    row->addWidget(name, 0, Qt::AlignTop);
    row->addWidget(textLine(value, line), 1);
    return line;
}

QWidget* OtaScreen::_busyBar(std::optional<double> fraction) {
    auto* bar = new QProgressBar;
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    if (fraction) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::clamp(*fraction, 0.0, 1.0) * 1000));
    } else {
        bar->setRange(0, animateBusy_ ? 0 : 1);
        bar->setProperty("indeterminate", true);
    }
    return bar;
}

QWidget* OtaScreen::_buildDeviceCard() {
    auto* card = new SettingsCard(QStringLiteral("対象デバイス"));
    card->setObjectName(QStringLiteral("deviceCard"));
    const OtaControllerState& update = controller_->state();
    const auto orDash = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("—") : text;
    };
    QString running = _runningFwVersion();
    if (running.isEmpty())
        running = update.currentFwVersion;
    card->content()->addWidget(_row(QStringLiteral("Device ID"), orDash(update.deviceId)));
    card->content()->addWidget(_row(QStringLiteral("IP"), orDash(update.deviceIp)));
    card->content()->addWidget(_row(QStringLiteral("現 FW Version"), orDash(running)));
    card->content()->addWidget(
        _row(QStringLiteral("ペアリング"),
             update.paired ? QStringLiteral("済") : QStringLiteral("未（開始時に自動実行）")));
    return card;
}

QWidget* OtaScreen::_cloudInfo(const QString& text, const QIcon* icon, const QColor* color) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    const QIcon shown = icon ? *icon : style()->standardIcon(QStyle::SP_MessageBoxInformation);
    row->addWidget(iconLabel(shown, line), 0, Qt::AlignTop);
    QLabel* label = textLine(text, line);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     color ? *color : palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    row->addWidget(label, 1);
    return line;
}

QWidget* OtaScreen::_inlineNote() {
    auto* note = new QFrame;
    note->setObjectName(QStringLiteral("inlineNote"));
    note->setAutoFillBackground(true);
    QPalette palette = note->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Highlight).lighter(185));
    note->setPalette(palette);
    auto* row = new QHBoxLayout(note);
    row->addWidget(iconLabel(style()->standardIcon(QStyle::SP_MessageBoxInformation), note), 0,
                   Qt::AlignTop);
    row->addWidget(
        textLine(
            QStringLiteral("更新の適用（Swap/再起動）中、最大 30 秒間ライブ映像が途切れます。"),
            note, true),
        1);
    return note;
}

QWidget* OtaScreen::_buildCloudUpdateCard() {
    auto* card = new SettingsCard(QString());
    card->setObjectName(QStringLiteral("cloudCard"));
    QVBoxLayout* content = card->content();
    const CloudOtaState& cloud = cloud_.cloudState();
    const OtaControllerState& update = controller_->state();
    const bool busy = _cloudBusy();
    const QColor error = errorColor(this);
    const QColor primary = palette().color(QPalette::Highlight);

    auto* header = new QHBoxLayout;
    header->addWidget(iconLabel(style()->standardIcon(QStyle::SP_ArrowDown), card));
    auto* title = textLine(QStringLiteral("クラウド更新（Azure）"), card);
    title->setWordWrap(false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    if (cloud.phase == CloudOtaPhase::available) {
        auto* badge = badgeLabel(QStringLiteral("更新あり"), card);
        badge->setObjectName(QStringLiteral("updateBadge"));
        QFont small = badge->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        badge->setFont(small);
        header->addWidget(badge);
    }
    header->addStretch(1);
    auto* refresh = new QToolButton(card);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    refresh->setAutoRaise(true);
    refresh->setToolTip(QStringLiteral("今すぐ確認"));
    refresh->setAccessibleName(refresh->toolTip());
    refresh->setEnabled(!busy);
    connect(refresh, &QToolButton::clicked, this, [this] { _checkCloud(true); });
    header->addWidget(refresh);
    content->addLayout(header);

    const QString message = cloud.message.value_or(QString());
    const auto orFixed = [&message](const char* fixed) {
        return message.isEmpty() ? QString::fromUtf8(fixed) : message;
    };
    const QIcon checkIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    switch (cloud.phase) {
    case CloudOtaPhase::idle:
        content->addWidget(
            _cloudInfo(QStringLiteral("最新版の有無を確認します。"), nullptr, nullptr));
        break;
    case CloudOtaPhase::checking: {
        auto* line = new QHBoxLayout;
        auto* spinner = _busyBar(std::nullopt);
        spinner->setFixedWidth(22);
        line->addWidget(spinner);
        line->addWidget(textLine(QStringLiteral("確認中…"), card), 1);
        content->addLayout(line);
        break;
    }
    case CloudOtaPhase::upToDate:
        content->addWidget(_cloudInfo(orFixed("最新の状態です。"), &checkIcon, &green));
        break;
    case CloudOtaPhase::available: {
        const QIcon icon = style()->standardIcon(QStyle::SP_ArrowUp);
        content->addWidget(
            _cloudInfo(orFixed("新しいファームウェアがあります。"), &icon, &primary));
        break;
    }
    case CloudOtaPhase::blocked: {
        const QIcon icon = style()->standardIcon(QStyle::SP_BrowserStop);
        content->addWidget(_cloudInfo(orFixed("適用できません。"), &icon, &error));
        break;
    }
    case CloudOtaPhase::unknownRunning: {
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
        content->addWidget(_cloudInfo(orFixed("Cam に接続すると比較できます。"), &icon, nullptr));
        break;
    }
    case CloudOtaPhase::downloading: {
        content->addWidget(textLine(QStringLiteral("ダウンロード中…"), card));
        QWidget* bar = _busyBar(cloud.downloadProgress);
        bar->setObjectName(QStringLiteral("downloadBar"));
        content->addWidget(bar);
        break;
    }
    case CloudOtaPhase::prepared:
        content->addWidget(
            _cloudInfo(orFixed("ダウンロード完了。Cam へ適用します。"), &checkIcon, &green));
        break;
    case CloudOtaPhase::error: {
        const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
        content->addWidget(_cloudInfo(orFixed("確認に失敗しました。"), &icon, &error));
        break;
    }
    }

    if (cloud.latest && cloud.phase != CloudOtaPhase::checking) {
        auto* divider = new QFrame(card);
        divider->setFrameShape(QFrame::HLine);
        content->addWidget(divider);
        const LatestFirmware& latest = *cloud.latest;
        const QString running = _runningFwVersion();
        content->addWidget(
            _row(QStringLiteral("最新 Version"), QStringLiteral("v") + latest.version));
        if (!running.isEmpty())
            content->addWidget(
                _row(QStringLiteral("動作中 Version"), QStringLiteral("v") + running));
        content->addWidget(
            _row(QStringLiteral("サイズ"), QString::number(latest.size) + QStringLiteral(" B")));
        if (latest.releasedAt)
            content->addWidget(_row(QStringLiteral("リリース"), *latest.releasedAt));
        if (latest.releaseNotesUrl && !latest.releaseNotesUrl->isEmpty()) {
            auto* notes = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon),
                                          QStringLiteral("リリースノート"), card);
            notes->setFlat(true);
            notes->setAccessibleName(notes->text());
            const QString url = *latest.releaseNotesUrl;
            connect(notes, &QPushButton::clicked, this, [this, url] { _openReleaseNotes(url); });
            content->addWidget(notes, 0, Qt::AlignLeft);
        }
    }

    if (!isFinished(update.phase) && (cloud.phase == CloudOtaPhase::available ||
                                      cloud.phase == CloudOtaPhase::prepared || busy)) {
        content->addWidget(_inlineNote());
        auto* main = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                     _ctaLabel(cloud, update), card);
        main->setObjectName(QStringLiteral("ctaButton"));
        main->setAccessibleName(main->text());
        main->setEnabled(cloud.phase == CloudOtaPhase::available && !busy);
        connect(main, &QPushButton::clicked, this, [this] { _downloadCloud(); });
        content->addWidget(main);
    }
    if (update.phase == OtaPhase::monitoring) {
        auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                       QStringLiteral("中止"), card);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setAccessibleName(cancel->text());
        connect(cancel, &QPushButton::clicked, this, &OtaScreen::_cancel);
        content->addWidget(cancel);
    }
    if (cloud.lastCheckedAt)
        content->addWidget(
            noteLabel(QStringLiteral("最終確認: ") + lastCheckedText(*cloud.lastCheckedAt), card,
                      QPalette::PlaceholderText));
    return card;
}

QWidget* OtaScreen::_buildProgressCard() {
    auto* card = new SettingsCard(QString());
    card->setObjectName(QStringLiteral("progressCard"));
    const OtaControllerState& update = controller_->state();
    const bool known = update.progress && update.phase != OtaPhase::rebootWait;
    auto* title = new QHBoxLayout;
    QLabel* heading = textLine(progressTitle(update), card);
    heading->setObjectName(QStringLiteral("progressTitle"));
    title->addWidget(heading, 1);
    if (known) {
        QLabel* percent =
            textLine(QString::number(update.progress->percent) + QStringLiteral("%"), card);
        percent->setObjectName(QStringLiteral("progressPercent"));
        title->addWidget(percent);
    }
    card->content()->addLayout(title);
    QWidget* bar =
        _busyBar(known ? std::optional<double>(update.progress->percent / 100.0) : std::nullopt);
    bar->setObjectName(QStringLiteral("progressBar"));
    card->content()->addWidget(bar);
    if (update.progress && update.progress->totalBytes > 0) {
        QString bytes = QString::number(update.progress->writtenBytes) + QStringLiteral(" / ") +
                        QString::number(update.progress->totalBytes) + QStringLiteral(" B");
        if (!update.progress->slot.isEmpty())
            bytes += QStringLiteral("  (slot: ") + update.progress->slot + QStringLiteral(")");
        card->content()->addWidget(textLine(bytes, card, true));
    }
    return card;
}

namespace {

// The result card's panel, tinted with its status colour at 8 %.
class TintedCard : public SettingsCard {
public:
    TintedCard(QColor tint) : SettingsCard(QString()), tint_(tint) {}

protected:
    QColor background() const override {
        QColor base = SettingsCard::background();
        return QColor::fromRgbF(base.redF() * 0.92 + tint_.redF() * 0.08,
                                base.greenF() * 0.92 + tint_.greenF() * 0.08,
                                base.blueF() * 0.92 + tint_.blueF() * 0.08);
    }

private:
    QColor tint_;
};

} // namespace

QWidget* OtaScreen::_buildResultCard() {
    const OtaControllerState& update = controller_->state();
    QColor colour;
    QIcon icon;
    QString title;
    switch (update.phase) {
    case OtaPhase::success:
        colour = green;
        icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
        title = QStringLiteral("更新成功");
        break;
    case OtaPhase::failed:
        colour = errorColor(this);
        icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
        title = QStringLiteral("更新失敗");
        break;
    default:
        colour = palette().color(QPalette::Mid);
        icon = style()->standardIcon(QStyle::SP_DialogCancelButton);
        title = QStringLiteral("中止しました");
        break;
    }
    auto* card = new TintedCard(colour);
    card->setObjectName(QStringLiteral("resultCard"));
    auto* header = new QHBoxLayout;
    header->addWidget(iconLabel(icon, card));
    QLabel* heading = textLine(title, card);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    header->addWidget(heading, 1);
    card->content()->addLayout(header);
    if (update.phase == OtaPhase::success) {
        if (rebooting_) {
            auto* line = new QHBoxLayout;
            auto* spinner = _busyBar(std::nullopt);
            spinner->setFixedWidth(22);
            line->addWidget(spinner);
            line->addWidget(
                textLine(QStringLiteral("デバイスを再起動中…（新バージョンを確認しています）"),
                         card),
                1);
            card->content()->addLayout(line);
        } else {
            const QString found = newFwAfterReboot_.value_or(QString());
            card->content()->addWidget(_row(
                QStringLiteral("新 FW Version"),
                found.isEmpty() ? QStringLiteral("確認できませんでした（手動で再接続してください）")
                                : found));
        }
    }
    if (update.errorMessage)
        card->content()->addWidget(errorLabel(*update.errorMessage, card));
    return card;
}

QWidget* OtaScreen::_buildRetryButton() {
    auto* retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                  QStringLiteral("やり直す"));
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setAccessibleName(retry->text());
    connect(retry, &QPushButton::clicked, this, &OtaScreen::_retry);
    return retry;
}

QWidget* OtaScreen::_buildLogCard() {
    auto* card = new SettingsCard(QStringLiteral("ログ"));
    card->setObjectName(QStringLiteral("logCard"));
    for (const QString& entry : controller_->state().log)
        card->content()->addWidget(textLine(QStringLiteral("· ") + entry, card, true));
    return card;
}

} // namespace orv
