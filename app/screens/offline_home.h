#pragma once

#include "services/cam/cam_link.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace orv {

class OverlayDialog;

// Picks the camera to select after a wireless discovery: the first whose MAC matches the stored
// last MAC regardless of case (an endpoint without a MAC matches when none is stored), else the
// list's first. The list is not empty.
CamEndpoint chooseWirelessEndpoint(const QList<CamEndpoint>& found,
                                   const std::optional<QString>& lastSelectedMac);

// The home while no camera is selected: connect over USB-C, by a Wi-Fi HaLow discovery or by a
// typed address, or open the setup wizard.
class OfflineHome : public QWidget {
    Q_OBJECT
public:
    enum class Layout { mobile, tablet, desktop };

    OfflineHome(CamLink& link, std::function<QWidget*()> buildSetup, QWidget* parent = nullptr);

    Layout currentLayout() const { return layout_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    QWidget* _buildDesktop();
    QWidget* _buildTablet();
    QWidget* _buildMobile();
    QWidget* _buildButtons();
    QWidget* _buildLinks();
    QCoro::Task<> _connectUsb();
    QCoro::Task<> _connectWireless();
    OverlayDialog* _showConnectingDialog(const QString& message);
    void _showError(const QString& message);
    void _showManualIpDialog();

    CamLink& link_;
    std::function<QWidget*()> buildSetup_;
    QVBoxLayout* root_;
    QPointer<QWidget> current_;
    Layout layout_ = Layout::mobile;
    bool laidOut_ = false;
};

} // namespace orv
