#pragma once

#include "core/clock.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace orv {

class CamLink;
class ConnectedParts;
class DevicePrefs;
struct CamState;

// What the connected home reaches besides the camera's own parts.
struct ConnectedHomeDeps {
    Clock& clock;
    CamLink& link;
    // The application's one set of camera names, shared with the current-camera holder.
    DevicePrefs& names;
    std::function<QWidget*()> buildSetup;
    std::function<QWidget*()> buildSettings;
};

// The device card's title: the stored name, else the status's device id, else "ORV-Cam-QX".
QString deviceCardName(const std::optional<QString>& storedName, const CamState& state);

// The home's body while a camera is selected: the device card with the one preview panel, and
// the right pane with the actions and the device list, laid out by the window's width. Built once
// per selected camera; it follows the camera's state itself.
QWidget* buildConnectedHome(const ConnectedHomeDeps& deps, ConnectedParts& parts, QWidget* parent);

} // namespace orv
