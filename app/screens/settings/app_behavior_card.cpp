/*
 * Builds the card for the application's own preferences: three drop-downs, a switch, a subnet
 * field and a read-only row for the last MAC. User actions become one-field change records. Each
 * drop-down item carries its enumeration value as int data, so the handlers read the value back
 * with itemData and showState finds the row with findData rather than by position. showState
 * writes a whole AppSettings into the controls with their signals blocked, so a refresh from
 * stored settings is not echoed back as a change. Only user actions emit changed or
 * subnetSubmitted.
 */
#include "app_behavior_card.h"

#include "ui/plain_label.h"
#include "ui/switch_button.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orv {

namespace {

// The choices in the order shown, which is not the order of the enumerations.
const QList<std::pair<PreferredConnect, QString>>& connectChoices() {
    // Built on the first call and kept for the program's life. The list order is the item order in
    // the drop-down, so row 0 is 毎回選択 whatever numeric value its enumeration has.
    static const QList<std::pair<PreferredConnect, QString>> choices{
        {PreferredConnect::ask, QStringLiteral("毎回選択")},
        {PreferredConnect::usb, QStringLiteral("USB-C")},
        {PreferredConnect::wifi, QStringLiteral("Wi-Fi HaLow")}};
    return choices;
}
const QList<std::pair<DefaultQuality, QString>>& qualityChoices() {
    static const QList<std::pair<DefaultQuality, QString>> choices{
        {DefaultQuality::hd, QStringLiteral("HD (低帯域)")},
        {DefaultQuality::fhd, QStringLiteral("FullHD")}};
    return choices;
}
const QList<std::pair<ThemeModePref, QString>>& themeChoices() {
    static const QList<std::pair<ThemeModePref, QString>> choices{
        {ThemeModePref::system, QStringLiteral("システムに従う")},
        {ThemeModePref::light, QStringLiteral("ライト")},
        {ThemeModePref::dark, QStringLiteral("ダーク")}};
    return choices;
}

// The caption is the drop-down's buddy, so that a screen reader announces the caption with it.
template <typename E>
QComboBox* dropDown(const QString& label, const QList<std::pair<E, QString>>& choices,
                    QVBoxLayout* into, QWidget* parent) {
    auto* caption = new PlainLabel(label, parent);
    into->addWidget(caption);
    auto* box = new QComboBox(parent);
    box->setAccessibleName(label);
    for (const auto& [value, text] : choices)
        box->addItem(text, int(value));
    caption->setBuddy(box);
    into->addWidget(box);
    return box;
}

template <typename E> void select(QComboBox* box, E value) {
    // Blocks the box's signals for this call, so a programmatic selection is never reported as a
    // user change. A value with no item makes findData return -1, and the box then shows no
    // selection.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(int(value)));
}

} // namespace

// Creation order here sets both the layout order and Qt's default Tab order of the controls.
AppBehaviorCard::AppBehaviorCard(QWidget* parent)
    : SettingsCard(QStringLiteral("アプリ動作"), parent) {
    setObjectName(QStringLiteral("appBehaviorCard"));
    QVBoxLayout* list = content();
    list->addWidget(noteLabel(
        QStringLiteral("これらの設定は Cam に送信されず、アプリ内にのみ保存されます。"), this));
    preferredConnect_ = dropDown(QStringLiteral("優先接続経路"), connectChoices(), list, this);
    defaultQuality_ = dropDown(QStringLiteral("初期画質"), qualityChoices(), list, this);
    autostartLive_ = new SwitchButton(QStringLiteral("接続完了で自動的にライブを開始"), this);
    autostartLive_->setObjectName(QStringLiteral("autostartSwitch"));
    list->addWidget(autostartLive_);
    darkMode_ = dropDown(QStringLiteral("テーマ (Dark Mode)"), themeChoices(), list, this);
    // The subnet caption and field are built by hand, but with the same buddy and accessible-name
    // pairing that dropDown gives.
    auto* subnetCaption = new PlainLabel(QStringLiteral("サブネット手動指定"), this);
    list->addWidget(subnetCaption);
    subnet_ = new QLineEdit(this);
    subnet_->setObjectName(QStringLiteral("subnetField"));
    subnet_->setAccessibleName(QStringLiteral("サブネット手動指定"));
    subnetCaption->setBuddy(subnet_);
    list->addWidget(subnet_);
    list->addWidget(noteLabel(QStringLiteral("例: 192.168.50 （空欄で自動検出）"), this));
    lastMac_ = new InfoRow(QStringLiteral("最後に選択したMAC"), this, InfoRow::Fit::elide);
    list->addWidget(lastMac_);

    // activated fires only on a user pick, and the check skips index -1. The designated
    // initializer sets just preferredConnect, so every other field of the change keeps its default
    // member value.
    connect(preferredConnect_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit changed(
                {.preferredConnect = PreferredConnect(preferredConnect_->itemData(index).toInt())});
    });
    connect(defaultQuality_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit changed(
                {.defaultQuality = DefaultQuality(defaultQuality_->itemData(index).toInt())});
    });
    // toggled also fires on a programmatic setChecked, which is why showState blocks this switch's
    // signals.
    connect(autostartLive_, &QCheckBox::toggled, this,
            [this](bool on) { emit changed({.autostartLive = on}); });
    connect(darkMode_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit changed({.darkMode = ThemeModePref(darkMode_->itemData(index).toInt())});
    });
    // Only Enter submits the subnet: edits without Enter are not reported, and setSubnetText emits
    // nothing.
    connect(subnet_, &QLineEdit::returnPressed, this,
            [this] { emit subnetSubmitted(subnet_->text()); });
}

// Replaces the field's text outright, so any unsubmitted typing is lost if this is called again.
void AppBehaviorCard::setSubnetText(const QString& text) {
    subnet_->setText(text);
}

void AppBehaviorCard::showState(const AppSettings& settings) {
    select(preferredConnect_, settings.preferredConnect);
    select(defaultQuality_, settings.defaultQuality);
    {
        const QSignalBlocker quiet(autostartLive_);
        autostartLive_->setChecked(settings.autostartLive);
    }
    select(darkMode_, settings.darkMode);
    // A missing lastSelectedMac is shown as 未選択 instead of leaving the row's previous value.
    lastMac_->setValue(settings.lastSelectedMac.value_or(QStringLiteral("未選択")));
}

} // namespace orv
