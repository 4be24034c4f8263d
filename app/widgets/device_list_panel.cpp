/*
 * Shows the cameras that CamLink has discovered, under a header with a count title and a re-detect
 * button. The body holds a single content_ widget that rebuild() replaces whole: either an empty
 * state with re-detect, manual IP and setup buttons, or one DeviceEntry row per endpoint. rebuild
 * runs when the link's discovered list or selected IP differs from the copies last shown, after
 * aliases reload, and at the start and end of a re-detect. Display names come from DevicePrefs
 * aliases keyed by MAC; the rename dialog writes one, reloads the aliases and emits namesChanged.
 */
#include "device_list_panel.h"

#include "core/guarded.h"
#include "manual_ip_dialog.h"
#include "services/cam/cam_link.h"
#include "services/prefs/device_prefs.h"
#include "ui/busy_button.h"
#include "ui/dialog_host.h"
#include "ui/elided_label.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/pill_button.h"
#include "ui/plain_label.h"
#include "ui/pressable.h"
#include "ui/symbol_icon.h"
#include "ui/theme/theme_follower.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <memory>

namespace orv {

namespace {

// The pixmap is drawn again at every theme switch from the role read at that moment, so the icon
// follows light and dark.
QLabel* symbolLabel(Symbol symbol, RoleOf role, int size, QWidget* parent) {
    auto* label = new PlainLabel(parent);
    followTheme(label, [label, symbol, role, size](const ColorScheme& roles) {
        label->setPixmap(symbolIcon(symbol, roles.*role, size).pixmap(size, size));
    });
    label->setFixedSize(size, size);
    return label;
}

// One found camera: a tap selects it, a press held for `DeviceListPanel::longPress` names it.
class DeviceEntry : public PressableFrame {
    Q_OBJECT
public:
    // The hold timer comes from the injected Clock; when it fires it marks the press as held and
    // emits longPressed while the button is still down.
    DeviceEntry(Clock& clock, QWidget* parent)
        : PressableFrame(parent), hold_(clock.createTimer(this)) {
        setObjectName(QStringLiteral("deviceEntry"));
        connect(hold_.get(), &ClockTimer::timeout, this, [this] {
            held_ = true;
            emit longPressed();
        });
    }

signals:
    void longPressed();

protected:
    // Left presses do not reach PressableFrame's press handling. They only start the hold timer
    // and are accepted so that the release arrives here.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QFrame::mousePressEvent(event);
        held_ = false;
        hold_->start(DeviceListPanel::longPress);
        event->accept();
    }
    // A press held long names the camera instead of selecting it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QFrame::mouseReleaseEvent(event);
        // Counts as held when the timer fired or is no longer running. Only a release while the
        // timer still runs goes on to PressableFrame.
        const bool wasHeld = held_ || !hold_->isActive();
        hold_->stop();
        if (wasHeld)
            event->accept();
        else
            PressableFrame::mouseReleaseEvent(event);
    }

private:
    std::unique_ptr<ClockTimer> hold_;
    bool held_ = false;
};

// A count of 0 gives the plain list title; any other count, such as 3, is put in front of the
// found text.
QString headerTitle(qsizetype count) {
    return count == 0 ? QStringLiteral("デバイス一覧")
                      : QString::number(count) + QStringLiteral(" 台のデバイスが見つかりました");
}

} // namespace

DeviceListPanel::DeviceListPanel(Clock& clock, CamLink& link, DevicePrefs& names,
                                 std::function<QWidget*()> buildSetup, QWidget* parent)
    : QWidget(parent), clock_(clock), link_(link), names_(names),
      buildSetup_(std::move(buildSetup)) {
    setObjectName(QStringLiteral("deviceListPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* header = new QHBoxLayout;
    title_ = new PlainLabel(this);
    title_->setObjectName(QStringLiteral("deviceListTitle"));
    QFont font = title_->font();
    font.setBold(true);
    title_->setFont(font);
    header->addWidget(title_, 1);
    // The header's button is the unfilled text pill; the empty state adds a filled one of its own.
    headerRedetect_ = buildRedetectButton(false, this);
    header->addWidget(headerRedetect_);
    layout->addLayout(header);
    // body_ only ever holds the current content_.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(body_);

    // Entries are rebuilt only when what they show changes, not with every status read, so a
    // press under way on one of them is not lost.
    connect(&link_, &StateHolderBase::changed, this, [this] {
        const CamState& state = link_.state();
        const std::optional<QString> ip =
            state.endpoint ? std::optional(state.endpoint->ip) : std::nullopt;
        if (state.discovered != shownList_ || ip != shownIp_)
            rebuild();
    });
    // Must come after title_, headerRedetect_ and body_ exist, since _loadAliases ends in rebuild,
    // which builds the first content.
    _loadAliases();
}

// A missing or empty MAC gives nullopt; aliases are stored by MAC, so such an endpoint can be
// shown but not named.
std::optional<QString> DeviceListPanel::nameableMac(const CamEndpoint& endpoint) {
    if (!endpoint.mac || endpoint.mac->isEmpty())
        return std::nullopt;
    return endpoint.mac;
}

QString DeviceListPanel::_displayName(const CamEndpoint& endpoint) const {
    if (const std::optional<QString> mac = nameableMac(endpoint)) {
        // The MAC is normalised with DevicePrefs::_norm, so an alias is found only if getAll keyed
        // it in that same form.
        const auto found = aliases_.constFind(DevicePrefs::_norm(*mac));
        if (found != aliases_.constEnd() && !found->name.isEmpty())
            return found->name;
    }
    // A device id that came empty from the network is no name either.
    if (endpoint.deviceId && !endpoint.deviceId->isEmpty())
        return *endpoint.deviceId;
    // The IP is the last choice for the name.
    return endpoint.ip;
}

void DeviceListPanel::_loadAliases() {
    QHash<QString, DeviceAlias> loaded;
    // The whole hash is replaced; if a key repeats, QHash::insert keeps the last one.
    for (const auto& [key, alias] : names_.getAll())
        loaded.insert(key, alias);
    aliases_ = std::move(loaded);
    rebuild();
}

void DeviceListPanel::_select(const CamEndpoint& endpoint) {
    // Any visible change follows from the link's changed signal, which rebuilds once the selected
    // IP differs from shownIp_.
    link_.selectEndpoint(endpoint);
}

void DeviceListPanel::_editName(const CamEndpoint& endpoint) {
    const std::optional<QString> mac = nameableMac(endpoint);
    if (!mac) {
        if (Messenger* messenger = Messenger::of(this))
            messenger->showSnackBar(QStringLiteral("MAC アドレスが取得できないため命名できません"));
        return;
    }
    DialogHost* host = DialogHost::of(this);
    if (host == nullptr)
        return;
    auto* card = new DialogCard(QStringLiteral("デバイス名を編集"));
    card->setObjectName(QStringLiteral("renameDialog"));
    auto* label = new PlainLabel(QStringLiteral("表示名"), card);
    card->content()->addWidget(label);
    // Starts from the current display name, which may be the device id or the IP when no alias
    // exists yet.
    auto* field = new QLineEdit(_displayName(endpoint), card);
    field->setObjectName(QStringLiteral("nameField"));
    field->setAccessibleName(label->text());
    field->setMinimumWidth(260);
    label->setBuddy(field);
    card->content()->addWidget(field);
    QPushButton* cancel = card->addButton(QStringLiteral("キャンセル"));
    QPushButton* save = card->addButton(QStringLiteral("保存"), true);
    OverlayDialog* dialog = host->show(card);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    // The dialog may outlive the panel, so the save handler checks this pointer before it writes.
    QPointer<DeviceListPanel> self(this);
    // Copied out because the handler runs after the endpoint reference is gone.
    const std::optional<QString> deviceId = endpoint.deviceId;
    connect(save, &QPushButton::clicked, dialog, [self, dialog, field, mac, deviceId] {
        const QString name = field->text().trimmed();
        // Closed before the checks, so a blank name still closes the dialog.
        dialog->done(1);
        // A blank name writes nothing: a stored name can be replaced, never cleared.
        if (!self || name.isEmpty())
            return;
        self->names_.setName(*mac, name, deviceId);
        self->_loadAliases();
        emit self->namesChanged();
    });
}

QCoro::Task<> DeviceListPanel::_redetect() {
    QPointer<DeviceListPanel> self(this);
    CamLink* link = &link_;
    // busy_ is set and rebuilt before the await so that both re-detect buttons show busy: the
    // header one through rebuild, and an empty-state one because it is built with busy_.
    busy_ = true;
    rebuild();
    co_await link->discoverWirelessAll();
    // The panel may be destroyed while discovery runs; the link pointer is not needed after this
    // point.
    if (!self)
        co_return;
    // _loadAliases already rebuilds with busy_ still set; the second rebuild clears the busy look.
    _loadAliases();
    busy_ = false;
    rebuild();
}

void DeviceListPanel::_showManualIpDialog() {
    showManualIpDialog(this, link_);
}

QAbstractButton* DeviceListPanel::buildRedetectButton(bool filled, QWidget* parent) {
    auto* button = new BusyButton(
        [filled](const ColorScheme& roles) {
            // The icon is made again for each theme's roles: onPrimary on the filled pill, primary
            // on the text pill.
            return symbolIcon(Symbol::refresh, filled ? roles.onPrimary : roles.primary, 18);
        },
        QStringLiteral("再検出"), parent);
    button->setObjectName(filled ? QStringLiteral("emptyRedetect")
                                 : QStringLiteral("headerRedetect"));
    if (filled) {
        button->setMinimumHeight(36);
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        paintAsPill(button, PillFill::primary, 20);
    } else {
        paintAsPill(button, PillFill::text, 12);
    }
    // A button built while a re-detect is running, such as the empty state's, starts out busy.
    button->setBusy(busy_);
    connect(button, &QPushButton::clicked, this, [this] {
        // Runs the coroutine detached; failures go to the UI log under this label.
        detached(lcUi(), QStringLiteral("[DeviceListPanel] re-detect"), _redetect());
    });
    return button;
}

QWidget* DeviceListPanel::_buildEmptyState() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("deviceListEmpty"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(8);
    layout->addWidget(symbolLabel(Symbol::cameraOff, &ColorScheme::onSurfaceVariant, 48, box), 0,
                      Qt::AlignHCenter);
    auto* text = new PlainLabel(QStringLiteral("Cam が見つかりません"), box);
    text->setAccessibleName(text->text());
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addWidget(buildRedetectButton(true, box), 0, Qt::AlignHCenter);

    auto* manual = new QPushButton(QStringLiteral("IP を手動入力"), box);
    manual->setAccessibleName(manual->text());
    manual->setMinimumHeight(36);
    paintAsPill(manual, PillFill::text, 12);
    layout->addWidget(manual, 0, Qt::AlignHCenter);
    connect(manual, &QPushButton::clicked, this, [this] { _showManualIpDialog(); });

    auto* setup = new QPushButton(QStringLiteral("初めての設定 (Setup Wizard)"), box);
    setup->setAccessibleName(setup->text());
    setup->setMinimumHeight(36);
    paintAsPill(setup, PillFill::text, 12);
    // Disabled when no setup page builder was given, since the click would call an empty function.
    setup->setEnabled(static_cast<bool>(buildSetup_));
    layout->addWidget(setup, 0, Qt::AlignHCenter);
    connect(setup, &QPushButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->push(buildSetup_());
    });
    return box;
}

QWidget* DeviceListPanel::buildEntry(const CamEndpoint& endpoint,
                                     const std::optional<QString>& selectedIp) {
    auto* entry = new DeviceEntry(clock_, this);
    const QString name = _displayName(endpoint);
    entry->setAccessibleName(name);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(8, 6, 4, 6);
    row->setSpacing(12);
    row->addWidget(symbolLabel(Symbol::camera, &ColorScheme::onSurface, 24, entry));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ElidedLabel(name, entry);
    title->setObjectName(QStringLiteral("entryTitle"));
    texts->addWidget(title);
    if (const std::optional<QString> mac = nameableMac(endpoint)) {
        auto* macLine = new ElidedLabel(QStringLiteral("MAC: ") + *mac, entry);
        macLine->setObjectName(QStringLiteral("entryMac"));
        texts->addWidget(macLine);
    }
    auto* ip = new ElidedLabel(endpoint.ip, entry);
    ip->setObjectName(QStringLiteral("entryIp"));
    texts->addWidget(ip);
    row->addLayout(texts, 1);

    auto* edit = new QToolButton(entry);
    edit->setObjectName(QStringLiteral("entryEdit"));
    edit->setIcon(symbolIcon(Symbol::edit, QPalette::WindowText, edit));
    edit->setIconSize(QSize(20, 20));
    edit->setAutoRaise(true);
    edit->setToolTip(QStringLiteral("名前を編集"));
    edit->setAccessibleName(edit->toolTip());
    row->addWidget(edit);

    // Selection is matched on the IP alone, against the endpoint the link has chosen.
    const bool selected = selectedIp && *selectedIp == endpoint.ip;
    QLabel* marker = selected
                         ? symbolLabel(Symbol::checkCircle, &ColorScheme::success, 22, entry)
                         : symbolLabel(Symbol::chevron, &ColorScheme::onSurfaceVariant, 22, entry);
    marker->setObjectName(selected ? QStringLiteral("entrySelected")
                                   : QStringLiteral("entryChevron"));
    row->addWidget(marker);

    // The endpoint is captured by value, so each handler acts on the endpoint as it was when the
    // row was built.
    connect(entry, &DeviceEntry::tapped, this, [this, endpoint] { _select(endpoint); });
    connect(entry, &DeviceEntry::longPressed, this, [this, endpoint] { _editName(endpoint); });
    connect(edit, &QToolButton::clicked, this, [this, endpoint] { _editName(endpoint); });
    return entry;
}

void DeviceListPanel::rebuild() {
    const CamState& state = link_.state();
    // Saved first, so the changed handler compares later states against what this call shows.
    shownList_ = state.discovered;
    shownIp_ = state.endpoint ? std::optional(state.endpoint->ip) : std::nullopt;
    title_->setText(headerTitle(state.discovered.size()));
    title_->setAccessibleName(title_->text());
    // headerRedetect_ is always a BusyButton, since buildRedetectButton creates only that type.
    static_cast<BusyButton*>(headerRedetect_)->setBusy(busy_);
    if (content_) {
        body_->removeWidget(content_);
        content_->hide();
        // Deletion is deferred because rebuild can run inside a signal sent by one of the rows
        // being replaced (a tap leads to a select, which leads to changed).
        content_->deleteLater();
    }
    if (state.discovered.isEmpty()) {
        content_ = _buildEmptyState();
    } else {
        content_ = new QWidget(this);
        content_->setObjectName(QStringLiteral("deviceEntries"));
        auto* list = new QVBoxLayout(content_);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const CamEndpoint& endpoint : state.discovered) {
            QWidget* entry = buildEntry(endpoint, shownIp_);
            // Parented to content_ so that deleting content_ removes every row with it.
            entry->setParent(content_);
            list->addWidget(entry);
        }
    }
    body_->addWidget(content_);
    // A child created after its parent became visible stays hidden until it is shown.
    content_->show();
}

} // namespace orv

#include "device_list_panel.moc"
