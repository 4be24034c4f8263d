#include "actions_card.h"

#include "ui/plain_label.h"
#include "ui/pressable.h"
#include "ui/theme/theme_follower.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

namespace {

QLabel* chevron(QWidget* parent) {
    auto* label = new PlainLabel(QStringLiteral("›"), parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QPushButton* actionRow(Symbol symbol, const QString& title, const QString& subtitle,
                       QWidget* parent, QHBoxLayout** trailing) {
    auto* row = new QPushButton(parent);
    row->setFlat(true);
    row->setAccessibleName(title);
    pressOnEnter(row);
    row->setMinimumHeight(subtitle.isEmpty() ? 48 : 72);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(new SymbolView(symbol, 22, QPalette::WindowText, row));
    auto* texts = new QVBoxLayout;
    auto* titleLabel = new PlainLabel(title, row);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* sub = noteLabel(subtitle, row);
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    *trailing = new QHBoxLayout;
    layout->addLayout(*trailing);
    return row;
}

ActionsCard::ActionsCard(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("actionsCard"));
    QHBoxLayout* trailing = nullptr;
    reboot_ = actionRow(Symbol::restart, QStringLiteral("Camを再起動"), QString(), this, &trailing);
    connect(reboot_, &QPushButton::clicked, this, &ActionsCard::rebootRequested);
    content()->addWidget(reboot_);

    QPushButton* ota = actionRow(Symbol::systemUpdate, QStringLiteral("ファームウェア更新 (OTA)"),
                                 QString(), this, &trailing);
    badge_ = badgeLabel(QStringLiteral("更新あり"), ota);
    badge_->setObjectName(QStringLiteral("updateBadge"));
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont small = badge_->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    badge_->setFont(small);
    badge_->hide();
    trailing->addWidget(badge_);
    trailing->addWidget(chevron(ota));
    connect(ota, &QPushButton::clicked, this, &ActionsCard::otaRequested);
    content()->addWidget(ota);

    QPushButton* licences = actionRow(Symbol::info, QStringLiteral("オープンソースライセンス"),
                                      QString(), this, &trailing);
    trailing->addWidget(chevron(licences));
    connect(licences, &QPushButton::clicked, this, &ActionsCard::licencesRequested);
    content()->addWidget(licences);
}

void ActionsCard::showState(bool rebooting, bool updateAvailable) {
    reboot_->setEnabled(!rebooting);
    badge_->setVisible(updateAvailable);
}

FactoryResetCard::FactoryResetCard(QWidget* parent)
    : SettingsCard(QStringLiteral("Factory Reset"), parent) {
    setObjectName(QStringLiteral("factoryResetCard"));
    QHBoxLayout* trailing = nullptr;
    row_ = actionRow(Symbol::restore, QStringLiteral("Cam を工場出荷状態に戻す"),
                     QStringLiteral("Wi-Fi 認証情報（SSID / Passphrase）を消去します。Country "
                                    "Code・撮像設定は影響を受けません。"),
                     this, &trailing);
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
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(22, 6);
    spinner_->setAccessibleName(QStringLiteral("処理中"));
    spinner_->hide();
    trailing->addWidget(spinner_);
    chevron_ = chevron(row_);
    trailing->addWidget(chevron_);
    connect(row_, &QPushButton::clicked, this, [this] {
        if (!resetting_)
            emit resetRequested();
    });
    content()->addWidget(row_);
}

void FactoryResetCard::showState(bool resetting) {
    resetting_ = resetting;
    spinner_->setVisible(resetting);
    chevron_->setVisible(!resetting);
}

} // namespace orv
