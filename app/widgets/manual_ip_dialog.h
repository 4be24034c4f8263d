#pragma once

class QWidget;

namespace orv {

class CamLink;
class OverlayDialog;

// The manual address dialog of the offline home and the device list: "接続" selects the field's
// text, unchanged and unchecked, as the current camera; Enter in the field does not connect.
OverlayDialog* showManualIpDialog(QWidget* from, CamLink& link);

} // namespace orv
