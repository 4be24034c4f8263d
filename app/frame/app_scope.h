#pragma once

#include "core/clock.h"
#include "core/lab_settings.h"
#include "core/prefs_store.h"
#include "direct_cam_link.h"
#include "services/cloud/cloud_app.h"
#include "ui/app_theme.h"

#include <QObject>
#include <memory>

namespace orv {

// What lives for the whole process: the settings of the run, the preferences, the current
// camera, the cloud app.
class AppScope : public QObject {
    Q_OBJECT
public:
    AppScope(Clock& clock, LabSettings lab, std::unique_ptr<PrefsStore> prefs,
             QObject* parent = nullptr);

    // The program's store in the data folder (ORVCAM_DATA_DIR, else the platform's).
    static std::unique_ptr<PrefsStore> openPrefs(const LabSettings& lab);

    Clock& clock() const { return clock_; }
    const LabSettings& lab() const { return lab_; }
    PrefsStore& prefs() const { return *prefs_; }
    CamLink& cam() const { return *cam_; }
    CloudApp& cloud() const { return *cloud_; }
    // The stored theme choice ("dark_mode"); anything unreadable is `system`.
    AppThemeMode themeMode() const;

private:
    Clock& clock_;
    LabSettings lab_;
    std::unique_ptr<PrefsStore> prefs_;
    std::unique_ptr<DirectCamLink> cam_;
    std::unique_ptr<CloudApp> cloud_;
};

} // namespace orv
