/*
 * Builds the Wi-Fi network card (SSID, passphrase, country code and a save button) and,
 * separately, a notice card with a USB-C help button. The network card keeps no values of its own:
 * each user edit or pick is emitted, and showState writes back the page state. The text fields are
 * updated only when they differ, so typing is not disturbed. validate checks only that the SSID is
 * non-empty and shows or hides the error label to match.
 */
#include "network_card.h"

#include "ui/pill_button.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"
#include "ui/wrapped_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orv {

namespace {

// The label text serves as caption, placeholder and accessible name. The buddy link ties the
// caption to the field for assistive tools.
QLineEdit* field(const QString& label, SettingsCard* card) {
    auto* caption = new PlainLabel(label, card);
    card->content()->addWidget(caption);
    auto* edit = new QLineEdit(card);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(label);
    caption->setBuddy(edit);
    card->content()->addWidget(edit);
    return edit;
}

// setText moves the cursor to the end, so skipping it when the state only echoes the user's own
// edit keeps the cursor where they are typing.
void setTextKeepingCursor(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

NetworkCard::NetworkCard(QWidget* parent)
    : SettingsCard(QStringLiteral("ネットワーク設定"), parent) {
    setObjectName(QStringLiteral("networkCard"));
    ssid_ = field(QStringLiteral("SSID"), this);
    ssid_->setObjectName(QStringLiteral("ssidField"));
    ssidError_ = errorLabel(QStringLiteral("SSIDを入力してください"), this);
    ssidError_->setObjectName(QStringLiteral("ssidError"));
    // Stays hidden until validate finds an empty SSID.
    ssidError_->hide();
    content()->addWidget(ssidError_);

    pass_ = field(QStringLiteral("Passphrase"), this);
    pass_->setObjectName(QStringLiteral("passField"));
    // The passphrase is masked on screen only; the edited text is still emitted in full through
    // passEdited.
    pass_->setEchoMode(QLineEdit::Password);

    auto* countryCaption = new PlainLabel(QStringLiteral("Country Code"), this);
    content()->addWidget(countryCaption);
    country_ = new QComboBox(this);
    country_->setObjectName(QStringLiteral("countryField"));
    country_->setAccessibleName(QStringLiteral("Country Code"));
    country_->addItems(countryCodes());
    countryCaption->setBuddy(country_);
    content()->addWidget(country_);
    content()->addWidget(
        noteLabel(QStringLiteral("920MHz HaLow 規制チャネル選択 (ISO 3166-1 alpha-2)"), this));

    save_ = new SaveButton(this);
    save_->setObjectName(QStringLiteral("saveNetwork"));
    content()->addWidget(save_);

    // textEdited, unlike textChanged, fires only on user edits, so showState's setText does not
    // re-emit them.
    connect(ssid_, &QLineEdit::textEdited, this, &NetworkCard::ssidEdited);
    connect(pass_, &QLineEdit::textEdited, this, &NetworkCard::passEdited);
    // Fires only on a user pick, and the country is sent as its code text rather than its index.
    connect(country_, &QComboBox::activated, this,
            [this](int index) { emit countryChosen(country_->itemText(index)); });
    connect(save_, &QPushButton::clicked, this, &NetworkCard::saveRequested);
}

void NetworkCard::showState(const SettingsScreenState& state) {
    setTextKeepingCursor(ssid_, state.ssidCtrl);
    setTextKeepingCursor(pass_, state.passCtrl);
    // A code that is not in countryCodes gives -1, which leaves the box with no selection.
    country_->setCurrentIndex(static_cast<int>(countryCodes().indexOf(state.countryCode)));
    save_->setBusy(state.savingNetwork);
}

// Shows the error for an empty SSID and hides it once one is entered. The text is not trimmed, so
// spaces alone pass.
bool NetworkCard::validate() {
    const bool ok = !ssid_->text().isEmpty();
    ssidError_->setVisible(!ok);
    return ok;
}

// An info symbol, top-aligned, sits beside a column holding a bold title, an explanatory note and
// a pill-shaped help button whose click is forwarded as helpRequested.
NetworkNotice::NetworkNotice(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("networkNotice"));
    auto* row = new QHBoxLayout;
    row->addWidget(new SymbolView(Symbol::info, 24, QPalette::WindowText, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title =
        new WrappedText(QStringLiteral("ネットワーク設定は USB-C 直結時のみ変更できます"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(
        noteLabel(QStringLiteral("ネットワーク設定（SSID / Passphrase / Country Code）は USB-C "
                                 "直結時のみ変更できます。設定変更が必要な場合は、デバイスを USB-C "
                                 "で本アプリに接続してください。"),
                  this));
    auto* help = new QPushButton(QStringLiteral("USB-C 接続ヘルプ"), this);
    help->setAccessibleName(help->text());
    help->setIcon(symbolIcon(Symbol::usb, QPalette::Highlight, help));
    paintAsPill(help, PillFill::text, 12);
    texts->addWidget(help, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    content()->addLayout(row);
    connect(help, &QPushButton::clicked, this, &NetworkNotice::helpRequested);
}

} // namespace orv
