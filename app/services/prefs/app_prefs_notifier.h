#pragma once

#include "app_prefs.h"
#include "core/state_holder.h"

namespace orv {

// The application settings for the whole run; the only writer of them. The store is synchronous,
// so the settings are loaded before the holder is first read and no update can race the load.
class AppPrefsNotifier : public StateHolder<AppSettings> {
public:
    explicit AppPrefsNotifier(PrefsStore& store, QObject* parent = nullptr);

    // Watchers see the new value at once; a save that fails keeps it in memory for this run.
    void update(AppSettings settings);
    void setLastSelectedMac(const QString& mac);
    void setSnapshotSaveDir(const QString& path);

private:
    void _load();

    AppPrefs prefs_;
};

} // namespace orv
