#pragma once

#include "settings_widgets.h"

class QGridLayout;
class QLabel;

namespace orv {

// Shown while the last device sync could not read the configuration: retry, or edit what was
// cached for this camera. Its two buttons stand beside the text while the text has room there,
// and under it on a narrow window.
class SyncErrorBanner : public SettingsCard {
    Q_OBJECT
public:
    explicit SyncErrorBanner(QWidget* parent = nullptr);

    bool buttonsBeside() const { return beside_; }

protected:
    QColor background() const override;
    bool bordered() const override { return false; }
    void resizeEvent(QResizeEvent* event) override;

signals:
    void editOfflineRequested();
    void retryRequested();

private:
    void placeButtons();

    QGridLayout* grid_;
    QLabel* title_;
    QLabel* note_;
    QWidget* buttons_;
    bool beside_ = true;
};

// Shown while the fields hold the cached configuration rather than the camera's own.
class OfflineBanner : public SettingsCard {
    Q_OBJECT
public:
    explicit OfflineBanner(QWidget* parent = nullptr);

protected:
    QColor background() const override;
    bool bordered() const override { return false; }

signals:
    void resyncRequested();
};

} // namespace orv
