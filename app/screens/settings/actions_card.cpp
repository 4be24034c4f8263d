/*
 * Builds two settings cards of pressable rows. ActionsCard has rows for reboot, firmware update
 * and licences, and forwards their clicks as its own signals. FactoryResetCard has one
 * error-coloured row that asks for a reset. Each card's rows are made once in its constructor, and
 * its showState only toggles enabled and visible states.
 */
#include "actions_card.h"

#include "ui/plain_label.h"
#include "ui/pressable_row.h"
#include "ui/theme/theme_follower.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

// Builds a PressableRow from its named fields; an empty subtitle is passed as given.
PressableRow* actionRow(Symbol symbol, const QString& title, const QString& subtitle, bool chevron,
                        QWidget* parent) {
    return new PressableRow(
        {.title = title, .subtitle = subtitle, .symbol = symbol, .chevron = chevron}, parent);
}

ActionsCard::ActionsCard(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("actionsCard"));
    reboot_ = actionRow(Symbol::restart, QStringLiteral("Camを再起動"), QString(), false, this);
    // The card does not act on a click; it only forwards it as its own signal.
    connect(reboot_, &QPushButton::clicked, this, &ActionsCard::rebootRequested);
    content()->addWidget(reboot_);

    PressableRow* ota = actionRow(Symbol::systemUpdate, QStringLiteral("ファームウェア更新 (OTA)"),
                                  QString(), true, this);
    // The badge sits in the firmware row's trailing area at 0.8 times the font size, hidden until
    // showState reports an update.
    badge_ = badgeLabel(QStringLiteral("更新あり"), ota);
    badge_->setObjectName(QStringLiteral("updateBadge"));
    QFont small = badge_->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    badge_->setFont(small);
    badge_->hide();
    ota->trailing()->addWidget(badge_);
    connect(ota, &QPushButton::clicked, this, &ActionsCard::otaRequested);
    content()->addWidget(ota);

    PressableRow* licences =
        actionRow(Symbol::info, QStringLiteral("オープンソースライセンス"), QString(), true, this);
    connect(licences, &QPushButton::clicked, this, &ActionsCard::licencesRequested);
    content()->addWidget(licences);
}

void ActionsCard::showState(bool rebooting, bool updateAvailable) {
    // Only the reboot row is disabled during a reboot; the other rows stay clickable.
    reboot_->setEnabled(!rebooting);
    badge_->setVisible(updateAvailable);
}

FactoryResetCard::FactoryResetCard(QWidget* parent)
    : SettingsCard(QStringLiteral("Factory Reset"), parent) {
    setObjectName(QStringLiteral("factoryResetCard"));
    row_ = actionRow(Symbol::restore, QStringLiteral("Cam を工場出荷状態に戻す"),
                     QStringLiteral("Wi-Fi 認証情報（SSID / Passphrase）を消去します。Country "
                                    "Code・撮像設定は影響を受けません。"),
                     true, this);
    // Each theme sets both text roles of the row to the theme's error colour. When both already
    // match, it returns before setPalette, so the palette is not set again unchanged.
    followTheme(row_, [row = row_](const ColorScheme& roles) {
        QPalette palette = row->palette();
        if (palette.color(QPalette::WindowText) == roles.error &&
            palette.color(QPalette::ButtonText) == roles.error)
            return;
        palette.setColor(QPalette::WindowText, roles.error);
        palette.setColor(QPalette::ButtonText, roles.error);
        row->setPalette(palette);
    });
    spinner_ = new QProgressBar(row_);
    // A range of 0 to 0 makes QProgressBar a busy indicator without a position; it stays hidden
    // until a reset runs.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(22, 6);
    spinner_->setAccessibleName(QStringLiteral("処理中"));
    spinner_->hide();
    row_->trailing()->addWidget(spinner_);
    connect(row_, &QPushButton::clicked, this, [this] {
        // A click during a reset is ignored, so a second request cannot start while one runs.
        if (!resetting_)
            emit resetRequested();
    });
    content()->addWidget(row_);
}

void FactoryResetCard::showState(bool resetting) {
    resetting_ = resetting;
    spinner_->setVisible(resetting);
    // While resetting, the spinner takes the chevron's place in the row.
    row_->chevron()->setVisible(!resetting);
}

} // namespace orv
