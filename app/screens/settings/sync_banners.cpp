/*
 * Builds the two banners shown when the page is not showing the camera's own configuration. One is
 * the sync-error card with its offline-edit and retry buttons; the other is the offline card with
 * a resync button. Each forwards its buttons' clicks as its own signals, so the page connects to
 * the banner rather than to the buttons. The sync-error card re-checks on every resize whether its
 * buttons fit beside the text, and both cards take their fill colour from the theme when they
 * paint.
 */
#include "sync_banners.h"

#include "ui/app_theme.h"
#include "ui/pill_button.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"
#include "ui/wrapped_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace orv {

namespace {

QPushButton* button(const QString& text, bool filled, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setMinimumHeight(36);
    // A filled button gets the primary pill; any other button gets a text-only pill.
    paintAsPill(b, filled ? PillFill::primary : PillFill::text, filled ? 20 : 12);
    return b;
}

} // namespace

SyncErrorBanner::SyncErrorBanner(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("syncErrorBanner"));
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(8);
    grid_->addWidget(new SymbolView(Symbol::syncProblem, 24, QPalette::WindowText, this), 0, 0,
                     Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    title_ = new PlainLabel(QStringLiteral("設定値の取得に失敗しました"), this);
    title_->setAccessibleName(title_->text());
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    texts->addWidget(title_);
    note_ = noteLabel(QStringLiteral("デバイスとの同期に失敗しました。再試行するか、"
                                     "最後に取得したキャッシュ値でオフライン編集できます。"),
                      this);
    texts->addWidget(note_);
    // Only the text column stretches, so the icon and the buttons keep their natural width.
    grid_->addLayout(texts, 0, 1);
    grid_->setColumnStretch(1, 1);
    buttons_ = new QWidget(this);
    buttons_->setObjectName(QStringLiteral("syncErrorButtons"));
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* offline = button(QStringLiteral("オフラインで編集"), false, buttons_);
    auto* retry = button(QStringLiteral("再試行"), true, buttons_);
    row->addWidget(offline);
    row->addWidget(retry);
    // The buttons start beside the text, which matches beside_ starting as true.
    grid_->addWidget(buttons_, 0, 2, Qt::AlignVCenter);
    content()->addLayout(grid_);
    connect(offline, &QPushButton::clicked, this, &SyncErrorBanner::editOfflineRequested);
    connect(retry, &QPushButton::clicked, this, &SyncErrorBanner::retryRequested);
}

void SyncErrorBanner::resizeEvent(QResizeEvent* event) {
    SettingsCard::resizeEvent(event);
    placeButtons();
}

// Beside the text while the title keeps to one line and the sentence to two there; under the
// text, at its right end, once they would squeeze it further.
void SyncErrorBanner::placeButtons() {
    // The outer margins are the card layout's 16 on each side. For a 600-wide banner with 12
    // spacing and a 250-wide button row, room is 600-32-36-12-250 = 270. A 230-wide title and a
    // 600-wide sentence need max(230, 300) = 300, so the buttons go under the text.
    const QMargins outer = layout()->contentsMargins();
    const int icon = 24 + grid_->horizontalSpacing();
    const int room = width() - outer.left() - outer.right() - icon - grid_->horizontalSpacing() -
                     buttons_->sizeHint().width();
    const int sentence = note_->fontMetrics().horizontalAdvance(note_->text());
    const bool beside = room >= std::max(title_->sizeHint().width(), sentence / 2);
    // Moving the buttons only when the answer changes avoids a re-layout on every resize step.
    if (beside == beside_)
        return;
    beside_ = beside;
    grid_->removeWidget(buttons_);
    if (beside)
        grid_->addWidget(buttons_, 0, 2, Qt::AlignVCenter);
    else
        grid_->addWidget(buttons_, 1, 1, 1, 2, Qt::AlignRight);
}

QColor SyncErrorBanner::background() const {
    return AppTheme::roles(this).errorContainer;
}

OfflineBanner::OfflineBanner(QWidget* parent) : SettingsCard(QString(), parent) {
    setObjectName(QStringLiteral("offlineBanner"));
    auto* row = new QHBoxLayout;
    row->addWidget(new SymbolView(Symbol::cloudOff, 24, QPalette::WindowText, this), 0,
                   Qt::AlignVCenter);
    auto* text = new WrappedText(QStringLiteral("キャッシュ表示中（実機未同期）"), this);
    // The message takes the stretch, which pushes the button to the end of the row.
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
