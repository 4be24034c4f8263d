/*
 * Shows the camera's identity, firmware, Wi-Fi and solar-charging state from the last status, or
 * only a 未接続 label when there is none. showState toggles the offline label and the four rows in
 * opposite visibility and fills the rows through the device_texts helpers.
 */
#include "device_info_card.h"

#include "device_texts.h"
#include "ui/plain_label.h"

#include <QVBoxLayout>

namespace orv {

DeviceInfoCard::DeviceInfoCard(QWidget* parent)
    : SettingsCard(QStringLiteral("デバイス情報"), parent) {
    setObjectName(QStringLiteral("deviceInfoCard"));
    offline_ = new PlainLabel(QStringLiteral("未接続"), this);
    // The label's text doubles as its accessible name.
    offline_->setAccessibleName(offline_->text());
    deviceId_ = new InfoRow(QStringLiteral("Device ID"), this, InfoRow::Fit::elide);
    fwVersion_ = new InfoRow(QStringLiteral("FW Version"), this);
    wifi_ = new InfoRow(QStringLiteral("Wi-Fi 接続状態"), this);
    charging_ = new InfoRow(QStringLiteral("Solar Charging"), this);
    content()->addWidget(offline_);
    for (InfoRow* row : {deviceId_, fwVersion_, wifi_, charging_})
        content()->addWidget(row);
}

void DeviceInfoCard::showState(const std::optional<CamStatus>& status) {
    offline_->setVisible(!status);
    for (InfoRow* row : {deviceId_, fwVersion_, wifi_, charging_})
        row->setVisible(status.has_value());
    // Returns before any dereference; the hidden rows keep stale values until the next status
    // arrives.
    if (!status)
        return;
    // Shows the MAC when the status has one, else the device id.
    deviceId_->setValue(deviceIdText(*status));
    fwVersion_->setValue(status->fwVersion);
    wifi_->setValue(wifiText(*status));
    charging_->setValue(_solarChargingLabel(status->solarChargingState));
}

} // namespace orv
