#pragma once

#include "core/clock.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QVBoxLayout;

namespace orv {

class BusyButton;
class CamLink;
class ElidedLabel;

// The first-time setup of a camera in two steps: find it on the USB-C link, then give it the
// Wi-Fi HaLow network to join and restart it.
class SetupScreen : public QWidget {
    Q_OBJECT
public:
    SetupScreen(Clock& clock, CamLink& link, QWidget* parent = nullptr);

    int currentStep() const { return step_; }

private:
    QCoro::Task<> _detectDevice();
    QCoro::Task<> _saveWifi();
    void rebuild();
    QWidget* buildStepHeader(int index, const QString& title, QWidget* parent);
    QWidget* buildDetectStep(QWidget* parent);
    QWidget* buildWifiStep(QWidget* parent);
    void showSnackBar(const QString& text);

    Clock& clock_;
    CamLink& link_;
    int step_ = 0;
    bool detecting_ = false;
    bool saving_ = false;
    QVBoxLayout* steps_;
    QWidget* stepper_ = nullptr;
    QLineEdit* ssid_;
    QLineEdit* passphrase_;
    ElidedLabel* deviceIdLine_ = nullptr;
    ElidedLabel* macLine_ = nullptr;
    BusyButton* detect_ = nullptr;
    BusyButton* save_ = nullptr;
};

} // namespace orv
