/*
 * Shows the camera's update progress as a title, a percentage, a bar and a byte line. All of these
 * are built once in the constructor and refreshed by showState. progressTitle picks the title from
 * the controller's phase and the camera's reported state. showState hides the percentage and the
 * byte line whenever there is nothing to put in them.
 */
#include "ota_progress_card.h"

#include "ota_card_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace orv {

OtaProgressCard::OtaProgressCard(bool animateBusy, QWidget* parent)
    : SettingsCard(QString(), parent), animateBusy_(animateBusy) {
    setObjectName(QStringLiteral("progressCard"));
    auto* titleLine = new QHBoxLayout;
    title_ = textLine(QString(), this);
    title_->setObjectName(QStringLiteral("progressTitle"));
    titleLine->addWidget(title_, 1);
    percent_ = textLine(QString(), this);
    percent_->setObjectName(QStringLiteral("progressPercent"));
    titleLine->addWidget(percent_);
    content()->addLayout(titleLine);
    // The bar starts without a fixed position until a report gives it a fraction.
    bar_ = busyBar(std::nullopt, animateBusy_, this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    content()->addWidget(bar_);
    bytes_ = textLine(QString(), this, true);
    content()->addWidget(bytes_);
}

QString OtaProgressCard::progressTitle(const OtaControllerState& update) {
    // The controller's reboot wait overrides whatever state the camera last reported.
    if (update.phase == OtaPhase::rebootWait)
        return QStringLiteral("再起動・確定中");
    // A missing report counts as unknown, which breaks out of the switch to the generic title
    // below.
    switch (update.progress ? update.progress->state : DeviceOtaState::unknown) {
    case DeviceOtaState::idle:
        return QStringLiteral("待機");
    case DeviceOtaState::negotiate:
        return QStringLiteral("ネゴシエート中");
    case DeviceOtaState::downloading:
        return QStringLiteral("ダウンロード中");
    case DeviceOtaState::verifying:
        return QStringLiteral("検証中");
    case DeviceOtaState::staged:
        return QStringLiteral("適用準備完了");
    case DeviceOtaState::commit:
        return QStringLiteral("再起動・確定中");
    case DeviceOtaState::rollbacked:
        return QStringLiteral("ロールバック（失敗）");
    case DeviceOtaState::failed:
        return QStringLiteral("失敗");
    case DeviceOtaState::unknown:
        break;
    }
    return QStringLiteral("更新中");
}

void OtaProgressCard::showState(const OtaControllerState& update) {
    setLineText(title_, progressTitle(update));
    // While the camera reboots, or before its first report, the bar has no fixed position.
    const bool known = update.progress && update.phase != OtaPhase::rebootWait;
    // Hidden text is left as it was; it is rewritten only while the value is known.
    if (known)
        setLineText(percent_, QString::number(update.progress->percent) + QStringLiteral("%"));
    percent_->setVisible(known);
    // The camera's percent (0 to 100) is scaled to the bar's fraction: 45 becomes 0.45.
    setBarFraction(bar_,
                   known ? std::optional<double>(update.progress->percent / 100.0) : std::nullopt,
                   animateBusy_);
    // A zero or absent total hides the byte line, since there is nothing to count against. For
    // 1024 of 4096 bytes the line reads "1024 / 4096 B", and the slot is appended only when one is
    // reported.
    const bool counted = update.progress && update.progress->totalBytes > 0;
    if (counted) {
        QString bytes = QString::number(update.progress->writtenBytes) + QStringLiteral(" / ") +
                        QString::number(update.progress->totalBytes) + QStringLiteral(" B");
        if (!update.progress->slot.isEmpty())
            bytes += QStringLiteral("  (slot: ") + update.progress->slot + QStringLiteral(")");
        setLineText(bytes_, bytes);
    }
    bytes_->setVisible(counted);
}

} // namespace orv
