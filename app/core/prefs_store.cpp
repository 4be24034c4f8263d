#include "prefs_store.h"

#include "json.h"
#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orv {

namespace {

bool isInteger(const QVariant& v) {
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

} // namespace

std::optional<qint64> PrefsStore::getInt(const QString& key) const {
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (!isInteger(*it))
        throw PrefsTypeError(QStringLiteral("\"%1\" is not an integer").arg(key));
    return it->toLongLong();
}

std::optional<bool> PrefsStore::getBool(const QString& key) const {
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (it->typeId() != QMetaType::Bool)
        throw PrefsTypeError(QStringLiteral("\"%1\" is not a boolean").arg(key));
    return it->toBool();
}

std::optional<QString> PrefsStore::getString(const QString& key) const {
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    if (it->typeId() != QMetaType::QString)
        throw PrefsTypeError(QStringLiteral("\"%1\" is not a text").arg(key));
    return it->toString();
}

void PrefsStore::write(const QString& key, const QVariant& value) {
    QHash<QString, QVariant> next = values_;
    next.insert(key, value);
    save(next);
    values_ = std::move(next);
}

void PrefsStore::remove(const QString& key) {
    if (!values_.contains(key))
        return;
    QHash<QString, QVariant> next = values_;
    next.remove(key);
    save(next);
    values_ = std::move(next);
}

JsonFilePrefsStore::JsonFilePrefsStore(QString path) : path_(std::move(path)) {
    QFile file(path_);
    if (!file.exists())
        return;
    QHash<QString, QVariant> values;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw FormatError(QStringLiteral("cannot open"));
        const Json doc = json::parse(file.readAll());
        if (!doc.is_object())
            throw FormatError(QStringLiteral("not an object"));
        for (const auto& [key, value] : doc.items()) {
            const QString name = json::text(key);
            if (value.is_boolean())
                values.insert(name, value.get<bool>());
            else if (value.is_number_integer())
                values.insert(name, QVariant::fromValue(value.get<qint64>()));
            else if (value.is_string())
                values.insert(name, json::text(value.get<std::string>()));
            // Other JSON types are never written by us; such a key reads as missing.
        }
    } catch (const Error& e) {
        // Keep the unreadable file for inspection instead of overwriting it on the next write.
        const QString aside = path_ + QStringLiteral(".unreadable");
        QFile::remove(aside);
        file.close();
        QFile::rename(path_, aside);
        debugLog(lcCore(),
                 QStringLiteral("[PrefsStore] unreadable store moved aside: ") + e.message());
        values.clear();
    }
    load(std::move(values));
}

void JsonFilePrefsStore::save(const QHash<QString, QVariant>& next) {
    Json doc = Json::object();
    QStringList keys = next.keys();
    keys.sort();
    for (const QString& key : keys) {
        const QVariant& value = next[key];
        if (value.typeId() == QMetaType::Bool)
            doc[json::utf8(key)] = value.toBool();
        else if (isInteger(value))
            doc[json::utf8(key)] = value.toLongLong();
        else
            doc[json::utf8(key)] = json::utf8(value.toString());
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        throw PrefsWriteError(QStringLiteral("cannot open the preferences file"));
    const QByteArray bytes = doc.dump(2).c_str();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PrefsWriteError(QStringLiteral("cannot write the preferences file"));
}

void MemoryPrefsStore::seed(const QString& key, const QVariant& value) {
    QHash<QString, QVariant> next = values();
    next.insert(key, value);
    load(std::move(next));
}

void MemoryPrefsStore::save(const QHash<QString, QVariant>&) {
    ++writes_;
    if ((failFrom_ > 0 && writes_ >= failFrom_) || writes_ == failOnly_)
        throw PrefsWriteError(QStringLiteral("simulated write failure"));
}

} // namespace orv
