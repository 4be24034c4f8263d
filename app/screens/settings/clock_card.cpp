/*
 * Builds the time card from three information rows and a sync button, whose click is forwarded as
 * syncRequested, and refreshes them from the camera's last status. The last-sync and source rows
 * are shown only while a status is present. The time-zone row depends only on the country code,
 * and the button's busy state follows the caller's syncing flag.
 */
#include "clock_card.h"

#include "device_texts.h"

#include <QVBoxLayout>

namespace orv {

ClockCard::ClockCard(QWidget* parent) : SettingsCard(QStringLiteral("時刻設定"), parent) {
    setObjectName(QStringLiteral("clockCard"));
    lastSync_ = new InfoRow(QStringLiteral("最終同期日時"), this);
    source_ = new InfoRow(QStringLiteral("同期元"), this);
    timeZone_ = new InfoRow(QStringLiteral("タイムゾーン"), this);
    syncButton_ = new SaveButton(this, QStringLiteral("時刻を再同期"));
    syncButton_->setObjectName(QStringLiteral("syncClockButton"));
    connect(syncButton_, &QPushButton::clicked, this, &ClockCard::syncRequested);
    // The casts give the initializer list a single element type, so all four widgets are added in
    // this order.
    for (QWidget* part : {static_cast<QWidget*>(lastSync_), static_cast<QWidget*>(source_),
                          static_cast<QWidget*>(timeZone_), static_cast<QWidget*>(syncButton_)})
        content()->addWidget(part);
}

void ClockCard::showState(const std::optional<CamStatus>& status, const QString& countryCode,
                          bool syncing) {
    // Without a status the two rows are hidden and keep their old values, which are overwritten
    // before they are shown again.
    lastSync_->setVisible(status.has_value());
    source_->setVisible(status.has_value());
    if (status) {
        lastSync_->setValue(lastSyncText(status->rtcLastSyncUnix));
        source_->setValue(rtcSourceText(status->rtcSource));
    }
    // Updated whether or not a status exists.
    timeZone_->setValue(timeZoneText(countryCode));
    syncButton_->setBusy(syncing);
}

} // namespace orv
