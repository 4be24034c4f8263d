/*
 * Holds the current AppSettings, loaded once at construction. Every change goes through update,
 * which publishes the new state before writing it to the store.
 */
#include "app_prefs_notifier.h"

namespace orv {

AppPrefsNotifier::AppPrefsNotifier(PrefsStore& store, QObject* parent)
    : StateHolder<AppSettings>(AppSettings{}, parent), prefs_(store) {
    _load();
}

void AppPrefsNotifier::_load() {
    setState(prefs_.load());
}

void AppPrefsNotifier::update(AppSettings settings) {
    // The state is set first, and save swallows its errors, so the new value stays in memory even
    // when the write fails.
    setState(settings);
    prefs_.save(settings);
}

void AppPrefsNotifier::setLastSelectedMac(const QString& mac) {
    // An empty mac still replaces the value, and save then removes its key.
    update(state().copyWith({.lastSelectedMac = mac}));
}

void AppPrefsNotifier::setSnapshotSaveDir(const QString& path) {
    update(state().copyWith({.snapshotSaveDir = path}));
}

} // namespace orv
