#pragma once

#include "settings_widgets.h"

namespace orv {

// Shown while the last device sync could not read the configuration: retry, or edit what was
// cached for this camera.
class SyncErrorBanner : public SettingsCard {
    Q_OBJECT
public:
    explicit SyncErrorBanner(QWidget* parent = nullptr);

protected:
    QColor background() const override;
    bool bordered() const override { return false; }

signals:
    void editOfflineRequested();
    void retryRequested();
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
