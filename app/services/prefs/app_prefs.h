#pragma once

#include "app_settings.h"
#include "core/prefs_store.h"

#include <initializer_list>

namespace orv {

// Reads and writes AppSettings under flat keys of the preferences store. Neither direction
// reports a failure: a key that cannot be read costs only that key, a write that fails is logged.
class AppPrefs {
public:
    static constexpr qint64 schemaVersion = 1;

    explicit AppPrefs(PrefsStore& store) : store_(store) {}

    AppSettings load();
    void save(const AppSettings& settings);

    template <typename E>
    static E _enumFrom(std::initializer_list<E> values, QString (*nameOf)(E),
                       const std::optional<QString>& stored, E fallback) {
        if (!stored)
            return fallback;
        for (E value : values)
            if (nameOf(value) == *stored)
                return value;
        return fallback;
    }
    static void _setOrRemove(PrefsStore& store, const QString& key,
                             const std::optional<QString>& value);

private:
    std::optional<QString> readText(const QString& key);
    std::optional<bool> readBool(const QString& key);

    PrefsStore& store_;
};

} // namespace orv
