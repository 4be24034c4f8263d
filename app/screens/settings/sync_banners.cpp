#include "sync_banners.h"

#include "ui/app_theme.h"
#include "ui/pill_button.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace orv {

namespace {

QPushButton* button(const QString& text, bool filled, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setMinimumHeight(36);
    paintAsPill(b, filled ? PillFill::primary : PillFill::text, filled ? 20 : 12);
    return b;
}

} // namespace

SyncErrorBanner::SyncErrorBanner(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("syncErrorBanner"));
    auto* row = new QHBoxLayout;
    row->addWidget(new SymbolView(Symbol::syncProblem, 24, QPalette::WindowText, this), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = new PlainLabel(QStringLiteral("設定値の取得に失敗しました"), this);
    title->setAccessibleName(title->text());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(
        noteLabel(QStringLiteral("デバイスとの同期に失敗しました。再試行するか、"
                                 "最後に取得したキャッシュ値でオフライン編集できます。"),
                  this));
    row->addLayout(texts, 1);
    auto* offline = button(QStringLiteral("オフラインで編集"), false, this);
    auto* retry = button(QStringLiteral("再試行"), true, this);
    row->addWidget(offline, 0, Qt::AlignVCenter);
    row->addWidget(retry, 0, Qt::AlignVCenter);
    content()->addLayout(row);
    connect(offline, &QPushButton::clicked, this, &SyncErrorBanner::editOfflineRequested);
    connect(retry, &QPushButton::clicked, this, &SyncErrorBanner::retryRequested);
}

QColor SyncErrorBanner::background() const {
    return AppTheme::roles(this).errorContainer;
}

OfflineBanner::OfflineBanner(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("offlineBanner"));
    auto* row = new QHBoxLayout;
    row->addWidget(new SymbolView(Symbol::cloudOff, 24, QPalette::WindowText, this), 0,
                   Qt::AlignVCenter);
    auto* text = new PlainLabel(QStringLiteral("キャッシュ表示中（実機未同期）"), this);
    text->setAccessibleName(text->text());
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* resync = button(QStringLiteral("再同期"), false, this);
    row->addWidget(resync, 0, Qt::AlignVCenter);
    content()->addLayout(row);
    connect(resync, &QPushButton::clicked, this, &OfflineBanner::resyncRequested);
}

QColor OfflineBanner::background() const {
    return AppTheme::roles(this).tertiaryContainer;
}

} // namespace orv
