/*
 * Shows the cloud firmware update card: a header with an update badge and a check button, one
 * phase line, the release details, an explanatory note, a main button and a cancel button, and the
 * time of the last check. The constructor builds every widget once in column order. The owner then
 * calls showState repeatedly, which only shows, hides and relabels those widgets from the cloud
 * check state and the update controller's state. User actions leave the card only as signals; the
 * card performs no work itself.
 */
#include "cloud_update_card.h"

#include "ota_card_parts.h"
#include "ui/app_theme.h"
#include "ui/busy_controls.h"
#include "ui/pill_button.h"
#include "ui/theme/theme_follower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// These are the phases in which an update run has ended, and in them showState hides the main
// button and the note.
bool isFinished(OtaPhase phase) {
    return phase == OtaPhase::success || phase == OtaPhase::failed || phase == OtaPhase::cancelled;
}

// Four-digit year, then the time with milliseconds; the microseconds are always zero here.
QString lastCheckedText(const QDateTime& at) {
    // The timestamp is converted to local time before formatting, so it matches the user's clock.
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// "更新の適用（Swap/再起動）中、…" on a tinted box, above the main button.
class NoteBox final : public QFrame {
public:
    explicit NoteBox(QWidget* parent) : QFrame(parent) {
        colourText(this, &ColorScheme::onSecondaryContainer);
    }

protected:
    // The tinted background is drawn from the current theme roles at every paint, so a theme
    // switch recolours it without rebuilding the box.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::roles(this).secondaryContainer);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

QFrame* inlineNote(QWidget* parent) {
    auto* note = new NoteBox(parent);
    note->setObjectName(QStringLiteral("inlineNote"));
    auto* row = new QHBoxLayout(note);
    // Top alignment keeps the icon level with the first line when the note wraps.
    row->addWidget(iconLabel(Symbol::info, note), 0, Qt::AlignTop);
    row->addWidget(
        textLine(
            QStringLiteral("更新の適用（Swap/再起動）中、最大 30 秒間ライブ映像が途切れます。"),
            note),
        1);
    return note;
}

} // namespace

CloudUpdateCard::CloudUpdateCard(bool animateBusy, QWidget* parent)
    : SettingsCard(QString(), parent), animateBusy_(animateBusy) {
    setObjectName(QStringLiteral("cloudCard"));
    QVBoxLayout* column = content();

    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolView(Symbol::cloudDownload, 22, QPalette::Highlight, this));
    QLabel* title = textLine(QStringLiteral("クラウド更新（Azure）"), this);
    title->setWordWrap(false);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    // The badge's visibility is decided in showState, only for the available phase.
    badge_ = badgeLabel(QStringLiteral("更新あり"), this);
    badge_->setObjectName(QStringLiteral("updateBadge"));
    QFont small = badge_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    badge_->setFont(small);
    header->addWidget(badge_);
    header->addStretch(1);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    refresh_->setIcon(symbolIcon(Symbol::refresh, QPalette::WindowText, refresh_));
    refresh_->setAutoRaise(true);
    refresh_->setToolTip(QStringLiteral("今すぐ確認"));
    refresh_->setAccessibleName(refresh_->toolTip());
    reportBusyToAssistiveTools(refresh_);
    // The card only emits the signal; the check itself and the next showState call come from the
    // owner.
    connect(refresh_, &QToolButton::clicked, this, &CloudUpdateCard::refreshRequested);
    header->addWidget(refresh_);
    column->addLayout(header);

    // One line by phase: an icon with a text, the checking spinner, or the download's bar.
    infoLine_ = new QWidget(this);
    auto* info = new QHBoxLayout(infoLine_);
    info->setContentsMargins(0, 4, 0, 4);
    infoIcon_ = iconLabel(Symbol::info, infoLine_);
    info->addWidget(infoIcon_, 0, Qt::AlignTop);
    infoText_ = textLine(QString(), infoLine_);
    info->addWidget(infoText_, 1);
    column->addWidget(infoLine_);
    checkingLine_ = new QWidget(this);
    auto* checking = new QHBoxLayout(checkingLine_);
    checking->setContentsMargins(0, 0, 0, 0);
    // With no fraction the bar is indeterminate. It animates only when animateBusy_ is set;
    // otherwise it sits still and empty.
    QProgressBar* spinner = busyBar(std::nullopt, animateBusy_, checkingLine_);
    spinner->setFixedWidth(22);
    checking->addWidget(spinner);
    checking->addWidget(textLine(QStringLiteral("確認中…"), checkingLine_), 1);
    column->addWidget(checkingLine_);
    downloadingText_ = textLine(QStringLiteral("ダウンロード中…"), this);
    column->addWidget(downloadingText_);
    // The bar starts indeterminate; showPhaseLine gives it the download fraction while
    // downloading.
    downloadBar_ = busyBar(std::nullopt, animateBusy_, this);
    downloadBar_->setObjectName(QStringLiteral("downloadBar"));
    column->addWidget(downloadBar_);

    divider_ = new QFrame(this);
    divider_->setFrameShape(QFrame::HLine);
    divider_->setObjectName(QStringLiteral("cloudDivider"));
    column->addWidget(divider_);
    latestVersion_ = new OtaInfoRow(QStringLiteral("最新 Version"), this);
    runningVersion_ = new OtaInfoRow(QStringLiteral("動作中 Version"), this);
    size_ = new OtaInfoRow(QStringLiteral("サイズ"), this);
    releasedAt_ = new OtaInfoRow(QStringLiteral("リリース"), this);
    for (OtaInfoRow* row : {latestVersion_, runningVersion_, size_, releasedAt_})
        column->addWidget(row);
    releaseNotes_ = new QPushButton(QStringLiteral("リリースノート"), this);
    releaseNotes_->setIcon(symbolIcon(Symbol::document, QPalette::Highlight, releaseNotes_));
    releaseNotes_->setAccessibleName(releaseNotes_->text());
    releaseNotes_->setMinimumHeight(36);
    paintAsPill(releaseNotes_, PillFill::text, 12);
    connect(releaseNotes_, &QPushButton::clicked, this,
            [this] { emit releaseNotesRequested(releaseNotesUrl_); });
    column->addWidget(releaseNotes_, 0, Qt::AlignLeft);

    inlineNote_ = inlineNote(this);
    column->addWidget(inlineNote_);
    // The page's main action: a filled button.
    cta_ = new QPushButton(this);
    cta_->setObjectName(QStringLiteral("ctaButton"));
    reportBusyToAssistiveTools(cta_);
    cta_->setIcon(symbolIcon(Symbol::systemUpdate, QPalette::HighlightedText, cta_));
    cta_->setMinimumHeight(40);
    QFont ctaFont = cta_->font();
    ctaFont.setBold(true);
    cta_->setFont(ctaFont);
    paintAsPill(cta_, PillFill::primary, 24);
    connect(cta_, &QPushButton::clicked, this, &CloudUpdateCard::downloadRequested);
    column->addWidget(cta_);
    cancel_ = new QPushButton(QStringLiteral("中止"), this);
    cancel_->setIcon(symbolIcon(Symbol::cancel, QPalette::ButtonText, cancel_));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAccessibleName(cancel_->text());
    connect(cancel_, &QPushButton::clicked, this, &CloudUpdateCard::cancelRequested);
    column->addWidget(cancel_);
    lastChecked_ = noteLabel(QString(), this, QPalette::PlaceholderText);
    column->addWidget(lastChecked_);
}

// When the update controller is idle the label follows the cloud phase, for example "適用準備中…" once
// prepared. While it is busy the label follows its own phase, for example pairing gives "ペアリング中…".
// Phases not listed fall back to "更新開始".
QString CloudUpdateCard::_ctaLabel(const CloudOtaState& cloud, const OtaControllerState& update) {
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

void CloudUpdateCard::showState(const CloudOtaState& cloud, const OtaControllerState& update,
                                const QString& running, bool busy) {
    // The refresh button's busy state follows the page's busy flag, not the cloud phase.
    badge_->setVisible(cloud.phase == CloudOtaPhase::available);
    setControlBusy(refresh_, busy);
    showPhaseLine(cloud);
    showRelease(cloud, running);

    // Example: cloud available with the update not finished shows the block with the button
    // enabled. Cloud prepared and not busy shows it disabled. Update phase success hides it
    // whatever the cloud phase.
    const bool mainBlock =
        !isFinished(update.phase) &&
        (cloud.phase == CloudOtaPhase::available || cloud.phase == CloudOtaPhase::prepared || busy);
    if (mainBlock) {
        const QString label = _ctaLabel(cloud, update);
        // The text and accessible name are set only when the label changes, so repeated calls do
        // not reset the button.
        if (cta_->text() != label) {
            cta_->setText(label);
            cta_->setAccessibleName(label);
        }
        setControlBusy(cta_, busy);
        cta_->setEnabled(cloud.phase == CloudOtaPhase::available || busy);
    }
    inlineNote_->setVisible(mainBlock);
    cta_->setVisible(mainBlock);
    cancel_->setVisible(update.phase == OtaPhase::monitoring);
    // Without a check time the label keeps its old text and is only hidden.
    if (cloud.lastCheckedAt)
        setLineText(lastChecked_,
                    QStringLiteral("最終確認: ") + lastCheckedText(*cloud.lastCheckedAt));
    lastChecked_->setVisible(cloud.lastCheckedAt.has_value());
}

// Exactly one of three rows is visible: the spinner while checking, the text and bar while
// downloading, or the icon-and-text info line in every other phase. For the info line, a non-empty
// message from the cloud state replaces the fixed text in every phase except idle.
void CloudUpdateCard::showPhaseLine(const CloudOtaState& cloud) {
    const CloudOtaPhase phase = cloud.phase;
    checkingLine_->setVisible(phase == CloudOtaPhase::checking);
    downloadingText_->setVisible(phase == CloudOtaPhase::downloading);
    downloadBar_->setVisible(phase == CloudOtaPhase::downloading);
    if (phase == CloudOtaPhase::downloading)
        setBarFraction(downloadBar_, cloud.downloadProgress, animateBusy_);
    const bool info = phase != CloudOtaPhase::checking && phase != CloudOtaPhase::downloading;
    infoLine_->setVisible(info);
    if (!info)
        return;

    // An absent message and an empty one are treated alike and both fall back to the fixed text.
    const QString message = cloud.message.value_or(QString());
    const auto orFixed = [&message](const char* fixed) {
        return message.isEmpty() ? QString::fromUtf8(fixed) : message;
    };
    QString text;
    switch (phase) {
    case CloudOtaPhase::idle:
        text = QStringLiteral("最新版の有無を確認します。");
        break;
    case CloudOtaPhase::upToDate:
        text = orFixed("最新の状態です。");
        break;
    case CloudOtaPhase::available:
        text = orFixed("新しいファームウェアがあります。");
        break;
    case CloudOtaPhase::blocked:
        text = orFixed("適用できません。");
        break;
    case CloudOtaPhase::unknownRunning:
        text = orFixed("Cam に接続すると比較できます。");
        break;
    case CloudOtaPhase::prepared:
        text = orFixed("ダウンロード完了。Cam へ適用します。");
        break;
    case CloudOtaPhase::error:
        text = orFixed("確認に失敗しました。");
        break;
    case CloudOtaPhase::checking:
    case CloudOtaPhase::downloading:
        break;
    }
    setLineText(infoText_, text);
    // Phases not handled below, idle among them, keep the info icon in onSurfaceVariant;
    // unknownRunning changes only the icon.
    Symbol icon = Symbol::info;
    RoleOf colour = &ColorScheme::onSurfaceVariant;
    switch (phase) {
    case CloudOtaPhase::upToDate:
    case CloudOtaPhase::prepared:
        icon = phase == CloudOtaPhase::prepared ? Symbol::downloadDone : Symbol::done;
        colour = &ColorScheme::success;
        break;
    case CloudOtaPhase::available:
        icon = Symbol::systemUpdate;
        colour = &ColorScheme::primary;
        break;
    case CloudOtaPhase::blocked:
        icon = Symbol::block;
        colour = &ColorScheme::error;
        break;
    case CloudOtaPhase::unknownRunning:
        icon = Symbol::help;
        break;
    case CloudOtaPhase::error:
        icon = Symbol::error;
        colour = &ColorScheme::error;
        break;
    default:
        break;
    }
    // Colours are applied on every call, so a role change always reaches the line; applying an
    // unchanged colour does nothing.
    setLineRole(infoText_, colour);
    setLineRole(infoIcon_, colour);
    // The icon is set again only when the phase differs from the one last shown, which saves
    // re-rendering it on repeated calls.
    if (lineShownFor_ == phase)
        return;
    lineShownFor_ = phase;
    infoIcon_->setSymbol(icon, QPalette::WindowText);
}

void CloudUpdateCard::showRelease(const CloudOtaState& cloud, const QString& running) {
    // Release rows appear only when a latest release is known and no check is running.
    const bool shown = cloud.latest && cloud.phase != CloudOtaPhase::checking;
    divider_->setVisible(shown);
    latestVersion_->setVisible(shown);
    size_->setVisible(shown);
    if (!shown) {
        runningVersion_->hide();
        releasedAt_->hide();
        releaseNotes_->hide();
        return;
    }
    const LatestFirmware& latest = *cloud.latest;
    latestVersion_->setValue(QStringLiteral("v") + latest.version);
    // The running version row is shown only for a non-empty version, for example "v1.2.0" for
    // "1.2.0".
    if (!running.isEmpty())
        runningVersion_->setValue(QStringLiteral("v") + running);
    runningVersion_->setVisible(!running.isEmpty());
    // The size is shown as a raw byte count: 1048576 becomes "1048576 B".
    size_->setValue(QString::number(latest.size) + QStringLiteral(" B"));
    if (latest.releasedAt)
        releasedAt_->setValue(*latest.releasedAt);
    releasedAt_->setVisible(latest.releasedAt.has_value());
    // Clearing the URL when the release has none stops an older release's notes from being opened.
    releaseNotesUrl_ = latest.releaseNotesUrl.value_or(QString());
    releaseNotes_->setVisible(!releaseNotesUrl_.isEmpty());
}

} // namespace orv
