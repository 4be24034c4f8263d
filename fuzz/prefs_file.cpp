#include "core/clock.h"
#include "core/prefs_store.h"
#include "fuzz_json.h"
#include "services/prefs/app_prefs.h"
#include "services/prefs/device_prefs.h"
#include "services/settings/settings_cache.h"

using namespace orv;

// The preferences file, and the stored documents inside it: the camera names and the settings
// caches, each read as the program reads them at start.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    QHash<QString, QVariant> values;
    try {
        values = JsonFilePrefsStore::readDocument(fuzz::input(data, size));
    } catch (const FormatError&) {
        return 0;
    }
    MemoryPrefsStore store(values);
    store.failWritesFrom(1);
    static SystemClock clock;
    DevicePrefs(store, clock).getAll();
    AppPrefs(store).load();
    const QString cachePrefix = QStringLiteral("settings_cache.last_sync_");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.key().startsWith(cachePrefix))
            SettingsCache(store).load(it.key().mid(cachePrefix.size()));
    return 0;
}
