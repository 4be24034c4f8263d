#pragma once

#include "models/config_bodies.h"
#include "models/device_config.h"
#include "services/clock/night_mode_time.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orv {

// What the settings page edits and its busy flags, as a plain value: the widgets show it and
// report edits back into it, so nothing a widget shows feeds back into itself.
struct SettingsScreenState {
    // The text of the SSID, passphrase and subnet fields.
    QString ssidCtrl;
    QString passCtrl;
    // Always one of countryCodes(); chooses the offset of every schedule conversion.
    QString countryCode = QStringLiteral("JP");
    QString subnetCtrl;
    QString resolution = QStringLiteral("720p");
    QString captureInterval = QStringLiteral("0.5sec");
    // The camera's application type; chooses the capture intervals offered.
    qint64 appType = 3;
    bool nightOn = false;
    std::optional<TimeOfDay> nightStart;
    std::optional<TimeOfDay> nightEnd;
    bool sleepOn = false;
    std::optional<TimeOfDay> sleepStart;
    std::optional<TimeOfDay> sleepEnd;
    bool savingNetwork = false;
    bool savingImage = false;
    bool savingNightmode = false;
    bool savingSleeptime = false;
    bool rebooting = false;
    bool syncingClock = false;
    bool syncing = false;
    bool syncError = false;
    bool offline = false;
    bool resetting = false;

    // Minutes east of UTC of the page's local times: Japan's for "JP", UTC for every other code.
    qint64 tzOffsetMin() const;
};

// The country codes the camera's radio may be set to, in the order offered.
const QStringList& countryCodes();
const QStringList& resolutions();
// Every capture interval the camera knows, in the order offered.
const QStringList& captureIntervals();
// The capture intervals allowed for an application type.
QStringList captureIntervalChoices(qint64 appType);

// The page's fields after a configuration read back from the camera: each section present
// replaces what it carries; a time that cannot be read keeps the one shown. The network section
// comes first, so its country code already sets the offset of its own schedule times.
SettingsScreenState applyConfig(SettingsScreenState state, const DeviceConfig& config);

// The bodies of the four saves, from the fields as they are when the save starts.
NetworkConfig networkBody(const SettingsScreenState& state);
ImageConfig imageBody(const SettingsScreenState& state);
NightmodeConfig nightmodeBody(const SettingsScreenState& state, qint64 offsetMin);
SleeptimeConfig sleeptimeBody(const SettingsScreenState& state, qint64 offsetMin);

} // namespace orv
