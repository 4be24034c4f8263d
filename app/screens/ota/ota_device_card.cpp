/*
 * Fills a titled card with four label-and-value rows for the camera the update targets. The rows
 * are made once in the constructor, and showState only changes their values from the controller's
 * state and the camera's running version.
 */
#include "ota_device_card.h"

#include "ota_card_parts.h"

#include <QVBoxLayout>

namespace orv {

namespace {

// An empty text shows as a dash, so a row never looks blank.
QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace

OtaDeviceCard::OtaDeviceCard(QWidget* parent)
    : SettingsCard(QStringLiteral("対象デバイス"), parent) {
    setObjectName(QStringLiteral("deviceCard"));
    deviceId_ = new OtaInfoRow(QStringLiteral("Device ID"), this);
    ip_ = new OtaInfoRow(QStringLiteral("IP"), this);
    fwVersion_ = new OtaInfoRow(QStringLiteral("現 FW Version"), this);
    pairing_ = new OtaInfoRow(QStringLiteral("ペアリング"), this);
    for (OtaInfoRow* row : {deviceId_, ip_, fwVersion_, pairing_})
        content()->addWidget(row);
}

void OtaDeviceCard::showState(const OtaControllerState& update, const QString& running) {
    deviceId_->setValue(orDash(update.deviceId));
    ip_->setValue(orDash(update.deviceIp));
    // The version the camera reports wins; the controller's is used only when `running` is empty.
    fwVersion_->setValue(orDash(running.isEmpty() ? update.currentFwVersion : running));
    pairing_->setValue(update.paired ? QStringLiteral("済")
                                     : QStringLiteral("未（開始時に自動実行）"));
}

} // namespace orv
