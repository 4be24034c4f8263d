/*
 * Renders a RecoveryState as the overlay: an icon and title chosen by the recovery phase, a status
 * line with the countdown to the next check, and a button that asks the recovery controller to
 * check at once. The constructor renders once and arms the tick timer. Each timeout renders again
 * and re-arms it, so the countdown is recomputed from the clock every tick. setState swaps the
 * copied state and renders at once. The overlay keeps its own copy of the state, taken at
 * construction and replaced only by setState.
 */
#include "recovery_overlay.h"

#include "glyph.h"
#include "ui/busy_controls.h"
#include "ui/live/recovery_controller.h"
#include "ui/pill_button.h"
#include "ui/plain_label.h"
#include "ui/symbol_icon.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

namespace {

Duration untilTime(const Clock& clock, const QDateTime& due) {
    // Due minus now, in milliseconds. It is negative once the due time has passed: due 10 000 and
    // now 12 500 give -2 500.
    return Duration(due.toMSecsSinceEpoch() - clock.nowUnixMillis());
}

QLabel* whiteLabel(QWidget* parent, qreal scale, bool bold) {
    auto* label = new PlainLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

} // namespace

RecoveryOverlay::RecoveryOverlay(Clock& clock, RecoveryController& recovery, QWidget* parent)
    : QWidget(parent), clock_(clock), recovery_(recovery), state_(recovery.state()),
      tickTimer_(clock.createTimer(this)), icon_(new PlainLabel(this)),
      title_(whiteLabel(this, 1.1, true)), status_(whiteLabel(this, 1.0, false)),
      checkNow_(new QPushButton(QStringLiteral("今すぐ確認"), this)) {
    setObjectName(QStringLiteral("recoveryOverlay"));
    title_->setObjectName(QStringLiteral("recoveryTitle"));
    status_->setObjectName(QStringLiteral("recoveryStatus"));
    icon_->setAlignment(Qt::AlignCenter);
    // The accessible name copies the visible label, so assistive tools read the same words.
    checkNow_->setAccessibleName(checkNow_->text());
    reportBusyToAssistiveTools(checkNow_);
    checkNow_->setCursor(Qt::PointingHandCursor);
    // The tonal style, a pill like every other button of ours whatever its height.
    checkNow_->setIcon(symbolIcon(Symbol::refresh, QPalette::ButtonText, checkNow_));
    checkNow_->setIconSize(QSize(18, 18));
    checkNow_->setMinimumHeight(36);
    paintAsPill(checkNow_, PillFill::tonal, 20);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(icon_);
    layout->addWidget(title_);
    layout->addWidget(status_);
    layout->addWidget(checkNow_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(checkNow_, &QPushButton::clicked, this, [this] { recovery_.checkNow(); });
    // Each tick renders from the current clock, then arms the next tick.
    connect(tickTimer_.get(), &ClockTimer::timeout, this, [this] {
        render();
        _scheduleTick();
    });
    render();
    _scheduleTick();
}

void RecoveryOverlay::setState(const RecoveryState& state) {
    state_ = state;
    render();
}

QString RecoveryOverlay::title(RecoveryPhase phase) {
    return phase == RecoveryPhase::recoveryPolling
               ? QStringLiteral("カメラ停止中 — ソーラー充電による給電回復を待機しています")
               : QStringLiteral("デバイス応答なし — 再接続を試行中");
}

QString RecoveryOverlay::_mmss(Duration duration) {
    // Negative durations clamp to zero. duration_cast truncates, so 89 900 ms becomes 89 s and
    // shows "01:29". Minutes are not capped: 3 700 s shows "61:40".
    const qint64 seconds =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RecoveryOverlay::statusLine(const RecoveryState& state, Duration untilDue) {
    QString line;
    // A running check takes precedence over the countdown. No due time shows the waiting text
    // instead.
    if (state.checking)
        line = QStringLiteral("デバイスを確認しています…");
    else if (!state.nextCheckAt)
        line = QStringLiteral("再開待機中");
    else
        line = QStringLiteral("次回確認まで ") + _mmss(std::max(untilDue, Duration::zero()));
    // The retry count is appended to whichever line was chosen, but only in the shortRetry phase.
    // Attempt 2 shows as 2 of shortAttempts (5).
    if (state.phase == RecoveryPhase::shortRetry)
        line += QStringLiteral("（再試行 %1/%2）").arg(state.attempt).arg(shortAttempts);
    return line;
}

QString RecoveryOverlay::statusText() const {
    return status_->text();
}

Duration RecoveryOverlay::untilDue() const {
    // With no due time this returns zero, which statusLine does not show because it takes the
    // waiting branch.
    return state_.nextCheckAt ? untilTime(clock_, *state_.nextCheckAt) : Duration::zero();
}

void RecoveryOverlay::render() {
    const bool polling = state_.phase == RecoveryPhase::recoveryPolling;
    icon_->setPixmap(glyphPixmap(polling ? Glyph::solarPower : Glyph::powerOff, Qt::white, 48));
    title_->setText(title(state_.phase));
    title_->setAccessibleName(title_->text());
    status_->setText(statusLine(state_, untilDue()));
    status_->setAccessibleName(status_->text());
    // The button reads as busy exactly while state_.checking is set.
    setControlBusy(checkNow_, state_.checking);
}

void RecoveryOverlay::_scheduleTick() {
    tickTimer_->start(tick);
}

void RecoveryOverlay::paintEvent(QPaintEvent*) {
    // Black at alpha 160 of 255 dims the card underneath while leaving it visible.
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 160));
}

} // namespace orv
