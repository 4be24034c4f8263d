/*
 * Lays out a two-step setup page: a numbered header and panel for detecting the camera over USB-C,
 * then one for the Wi-Fi name and passphrase. Every visible change goes through rebuild, which
 * reads the link's state and the screen's own step, detecting and saving flags; it runs at
 * construction, on each change of the link's state and around each awaited action. Detection moves
 * the page to step 1 only when the link reports connected. Saving posts the network settings, asks
 * for a restart, starts the clock re-sync without waiting for it, and closes the page when it is
 * on top.
 */
#include "setup_screen.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "services/cam/cam_link.h"
#include "services/cam_http_client.h"
#include "ui/app_theme.h"
#include "ui/busy_button.h"
#include "ui/elided_label.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"
#include "ui/theme/app_style.h"
#include "ui/theme/theme_follower.h"
#include "ui/wrapped_text.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>
#include <memory>

namespace orv {

namespace {

// A step's mark: its number in a circle, or a done mark once the step is behind.
class StepMark : public QWidget {
public:
    // Fixed at 28 by 28, so the circle, the number and the 18-pixel done mark share one known box.
    StepMark(int number, QWidget* parent) : QWidget(parent), number_(number) {
        setFixedSize(28, 28);
    }
    // The done flag is also set as a dynamic property, readable by style sheets and lookups; each
    // change repaints.
    void setState(bool active, bool done) {
        active_ = active;
        done_ = done;
        setProperty("done", done);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme roles = AppTheme::roles(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A step counts as reached when it is the current one or behind it; reached steps are
        // filled with the primary colour and drawn without an outline.
        const bool reached = active_ || done_;
        // A step still ahead is a ring, so that it reads as a place and not as a grey blot.
        painter.setPen(reached ? QPen(Qt::NoPen) : QPen(roles.outline, 1.5));
        painter.setBrush(reached ? roles.primary : roles.surfaceContainerHighest);
        // Inset by one pixel so the 1.5-wide ring of a step ahead is not clipped at the widget's
        // edge.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QColor ink = reached ? roles.onPrimary : roles.onSurfaceVariant;
        if (done_) {
            const QIcon mark = symbolIcon(Symbol::done, ink, 18);
            // The 18-pixel mark at 5,5 is centred in the 28-pixel box, since (28 - 18) / 2 = 5;
            // returning here leaves out the number.
            painter.drawPixmap(5, 5, mark.pixmap(18, 18));
            return;
        }
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    bool active_ = false;
    bool done_ = false;
};

} // namespace

// Builds both steps at once; which one shows is left to rebuild, run at the end once every widget
// it looks up exists.
SetupScreen::SetupScreen(Clock& clock, CamLink& link, QWidget* parent)
    : QWidget(parent), clock_(clock), link_(link) {
    setObjectName(QStringLiteral("setupScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildPageBar(this, QStringLiteral("初期設定 (Setup Wizard)")));
    // One column as wide as the settings page's, centred on a wide window.
    auto* page = new QWidget(this);
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(page);
    body->setMaximumWidth(pageColumnMaxWidth);
    centred->addStretch(1);
    // With stretch 1 on each side and 100 for the body, almost all spare width goes to the body
    // until it reaches pageColumnMaxWidth, and only then do the sides grow to centre it.
    centred->addWidget(body, 100);
    centred->addStretch(1);
    steps_ = new QVBoxLayout(body);
    steps_->setContentsMargins(24, 16, 24, 16);
    steps_->setSpacing(8);
    // Headers get indices 0 and 1 but are named stepHeader1 and stepHeader2; rebuild finds them by
    // those names.
    steps_->addWidget(buildStepHeader(0, QStringLiteral("デバイス検出"), body));
    steps_->addWidget(buildDetectStep(body));
    steps_->addWidget(buildStepHeader(1, QStringLiteral("Wi-Fi 設定"), body));
    steps_->addWidget(buildWifiStep(body));
    steps_->addStretch(1);
    layout->addWidget(page, 1);
    // Any state change of the link, including ones started elsewhere, redraws the identity lines
    // and the steps.
    connect(&link_, &StateHolderBase::changed, this, &SetupScreen::rebuild);
    rebuild();
}

QWidget* SetupScreen::buildStepHeader(int index, const QString& title, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("stepHeader%1").arg(index + 1));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* mark = new StepMark(index + 1, header);
    mark->setObjectName(QStringLiteral("stepMark"));
    row->addWidget(mark);
    auto* label = new PlainLabel(title, header);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAccessibleName(title);
    row->addWidget(label, 1);
    return header;
}

QWidget* SetupScreen::buildDetectStep(QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("detectStep"));
    auto* layout = new QVBoxLayout(content);
    // The left margin of 40 is the 28-pixel mark plus the header's spacing of 12, so the step's
    // content lines up under its title.
    layout->setContentsMargins(40, 4, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(new WrappedText(
        QStringLiteral("USB-C で Cam を接続し、検出ボタンを押してください。"), content));
    // The camera's identity may be as long as the camera makes it: each line is cut to the
    // step's width, whole in its tool tip, so that the window never grows for it.
    deviceIdLine_ = new ElidedLabel(content);
    deviceIdLine_->setObjectName(QStringLiteral("deviceIdLine"));
    layout->addWidget(deviceIdLine_);
    macLine_ = new ElidedLabel(content);
    macLine_->setObjectName(QStringLiteral("macLine"));
    layout->addWidget(macLine_);
    detect_ = new BusyButton(
        [](const ColorScheme& roles) { return symbolIcon(Symbol::search, roles.onPrimary, 18); },
        QStringLiteral("デバイスを検出"), content);
    detect_->setObjectName(QStringLiteral("detectButton"));
    detect_->setIconSize(QSize(18, 18));
    // The step's one action.
    setButtonLook(detect_, ButtonLook::filled);
    detect_->setMinimumHeight(AppStyle::controlHeight);
    layout->addWidget(detect_, 0, Qt::AlignLeft);
    // The click starts the detection detached, so the handler returns at once; the task itself
    // keeps the busy state up to date.
    connect(detect_, &QPushButton::clicked, this, [this] {
        detached(lcUi(), QStringLiteral("[SetupScreen] detection"), _detectDevice());
    });
    return content;
}

QWidget* SetupScreen::buildWifiStep(QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("wifiStep"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(40, 4, 0, 16);
    layout->setSpacing(6);
    auto* ssidLabel = new PlainLabel(QStringLiteral("SSID"), content);
    layout->addWidget(ssidLabel);
    ssid_ = new QLineEdit(content);
    ssid_->setObjectName(QStringLiteral("ssidField"));
    // The label's text doubles as the field's accessible name, and the buddy ties the label to the
    // field.
    ssid_->setAccessibleName(ssidLabel->text());
    ssidLabel->setBuddy(ssid_);
    layout->addWidget(ssid_);
    layout->addSpacing(6);
    auto* passLabel = new PlainLabel(QStringLiteral("Passphrase"), content);
    layout->addWidget(passLabel);
    passphrase_ = new QLineEdit(content);
    passphrase_->setObjectName(QStringLiteral("passphraseField"));
    passphrase_->setAccessibleName(passLabel->text());
    passphrase_->setEchoMode(QLineEdit::Password);
    // Typed exactly: no predictive text, no automatic capitals or replacements.
    passphrase_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                     Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    passLabel->setBuddy(passphrase_);
    layout->addWidget(passphrase_);
    layout->addSpacing(12);
    // No icon maker is given, unlike the detect button.
    save_ = new BusyButton({}, QStringLiteral("完了"), content);
    save_->setObjectName(QStringLiteral("saveButton"));
    setButtonLook(save_, ButtonLook::filled);
    save_->setMinimumHeight(AppStyle::controlHeight);
    layout->addWidget(save_);
    connect(save_, &QPushButton::clicked, this,
            [this] { detached(lcUi(), QStringLiteral("[SetupScreen] Wi-Fi save"), _saveWifi()); });
    return content;
}

// Sets every visible part from scratch each time, so it may run at any moment. The identity lines
// show only while the link holds a status, and the MAC line also needs that status to carry a MAC.
void SetupScreen::rebuild() {
    const CamState& state = link_.state();
    const std::optional<QString> mac =
        state.status ? state.status->macAddress : std::optional<QString>();
    deviceIdLine_->setFullText(state.status ? QStringLiteral("Device ID: ") + state.status->deviceId
                                            : QString());
    deviceIdLine_->setVisible(state.status.has_value());
    macLine_->setFullText(mac ? QStringLiteral("MAC: ") + *mac : QString());
    macLine_->setVisible(mac.has_value());
    // Panels are found by object name, so the names given in the builders must stay in step with
    // these.
    findChild<QWidget*>(QStringLiteral("detectStep"))->setVisible(step_ == 0);
    findChild<QWidget*>(QStringLiteral("wifiStep"))->setVisible(step_ == 1);
    const QWidget* first = findChild<QWidget*>(QStringLiteral("stepHeader1"));
    const QWidget* second = findChild<QWidget*>(QStringLiteral("stepHeader2"));
    // The first mark is always reached and becomes done at step 1; the second is reached only at
    // step 1 and never done. Step 0 draws a filled 1 and a ring with 2; step 1 draws a done mark
    // and a filled 2.
    static_cast<StepMark*>(first->findChild<QWidget*>(QStringLiteral("stepMark")))
        ->setState(true, step_ == 1);
    static_cast<StepMark*>(second->findChild<QWidget*>(QStringLiteral("stepMark")))
        ->setState(step_ == 1, false);
    detect_->setBusy(detecting_);
    save_->setBusy(saving_);
}

// Without a messenger above this page the text is dropped.
void SetupScreen::showSnackBar(const QString& text) {
    if (Messenger* messenger = Messenger::of(this))
        messenger->showSnackBar(text);
}

// Shows busy, runs the link's USB-C probe, then decides from the link's connection state, not from
// a returned value, whether a camera was found.
QCoro::Task<> SetupScreen::_detectDevice() {
    QPointer<SetupScreen> self(this);
    // The link is reached through a local pointer, since the member reference would mean touching
    // this screen after it may have been destroyed during the await.
    CamLink* link = &link_;
    detecting_ = true;
    rebuild();
    co_await link->connectUsb();
    // The screen may be destroyed while the probe runs; then nothing of it is touched.
    if (!self)
        co_return;
    detecting_ = false;
    const bool found = link->state().connectionState == CamConnectionState::connected;
    if (found)
        step_ = 1;
    else
        showSnackBar(QStringLiteral("Cam が見つかりません。USB-C 接続を確認してください"));
    // The step with "デバイスを検出" goes: the user goes on in the next step's first field.
    const bool focusHere = isAncestorOf(QApplication::focusWidget());
    rebuild();
    if (found && focusHere)
        ssid_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> SetupScreen::_saveWifi() {
    // Without a selected camera nothing happens and no busy state is shown.
    const std::optional<CamEndpoint> endpoint = link_.state().endpoint;
    if (!endpoint)
        co_return;
    QPointer<SetupScreen> self(this);
    CamLink* link = &link_;
    saving_ = true;
    rebuild();

    const QString passphrase = passphrase_->text();
    // An empty passphrase is sent as absent rather than as an empty text.
    const NetworkConfig body{ssid_->text(),
                             passphrase.isEmpty() ? std::nullopt : std::optional(passphrase),
                             std::nullopt};
    // Held by the coroutine on the heap, so the client outlives both awaits below.
    auto client = std::make_unique<CamHttpClient>(clock_, *endpoint);
    std::optional<QString> networkFailure;
    try {
        auto posting = client->postConfigNetwork(body);
        co_await posting;
    } catch (const std::exception& error) {
        // Only a failure of the network post counts; its text is kept for the message shown once
        // the busy state ends.
        networkFailure = errorText(error);
    }
    if (!networkFailure) {
        // A camera that restarts may drop the request without an answer: whatever comes back,
        // it is taken as restarting, and the clock is set once it answers again.
        try {
            auto rebooting = client->postReboot();
            co_await rebooting;
        } catch (const std::exception&) {
        }
        // Not awaited: the re-sync goes on in the link after this screen closes.
        detached(lcUi(), QStringLiteral("[SetupScreen] clock re-sync"),
                 link->resyncClockAfterRecovery());
    }
    // The busy flag is cleared only while the screen still exists.
    if (!self)
        co_return;
    saving_ = false;
    rebuild();
    if (networkFailure) {
        showSnackBar(QStringLiteral("Wi-Fi 設定の保存に失敗しました: ") + *networkFailure);
        co_return;
    }
    showSnackBar(QStringLiteral("セットアップが完了しました。Cam を再起動しています。"));
    // The page closes only when it is the navigator's top page, so a page pushed over it is never
    // popped instead.
    if (Navigator* navigator = Navigator::of(this))
        if (navigator->top() == this)
            navigator->pop();
}

} // namespace orv
