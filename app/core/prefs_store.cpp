/*
 * PrefsStore keeps values in a hash and reads them back typed, throwing PrefsTypeError when the
 * stored type differs. write and remove build the next hash, pass it to the subclass's save, and
 * adopt it only once save returns, so a throwing save leaves the values as they were.
 * JsonFilePrefsStore reads its file once when built and defers writing: save queues a single
 * commit on the event loop, which writes the values current when it runs, so many changes in one
 * turn cost one write. MemoryPrefsStore only counts saves and can throw on chosen ones.
 */
#include "prefs_store.h"

#include "json.h"
#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdint>
#include <limits>

namespace orv {

namespace {

// Both widths count, since values loaded from the file are LongLong while callers may store an
// Int.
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
    // A save that throws leaves values_ unchanged, so memory never holds what the store refused.
    save(next);
    values_ = std::move(next);
}

void PrefsStore::remove(const QString& key) {
    // Removing a missing key saves nothing.
    if (!values_.contains(key))
        return;
    QHash<QString, QVariant> next = values_;
    next.remove(key);
    save(next);
    values_ = std::move(next);
}

JsonFilePrefsStore::JsonFilePrefsStore(QString path) : path_(std::move(path)) {
    QHash<QString, QVariant> values;
    // When the file exists but could not be read or moved aside, every save is skipped for this
    // run so that file is never written over; changes live in memory only.
    held_ = !readFile(values);
    load(std::move(values));
}

JsonFilePrefsStore::~JsonFilePrefsStore() {
    // The last turn's changes, when the event loop ended before it could write them.
    commit();
}

QHash<QString, QVariant> JsonFilePrefsStore::readDocument(QByteArrayView bytes) {
    const Json doc = json::parse(bytes);
    if (!doc.is_object())
        throw FormatError(QStringLiteral("not an object"));
    QHash<QString, QVariant> values;
    for (const auto& [key, value] : doc.items()) {
        const QString name = json::text(key);
        // Unsigned values above qint64's maximum, floats, null, arrays and objects are skipped:
        // 1.5 and 18446744073709551615 both read as missing keys.
        if (value.is_boolean())
            values.insert(name, value.get<bool>());
        else if (value.is_number_integer() &&
                 (!value.is_number_unsigned() ||
                  value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())))
            values.insert(name, QVariant::fromValue(value.get<qint64>()));
        else if (value.is_string())
            values.insert(name, json::text(value.get<std::string>()));
        // Other JSON types are never written by us; such a key reads as missing.
    }
    return values;
}

// True means the path may be written: no file, a file read in full, or a broken file moved out of
// the way. False means a file stays there and must be kept.
bool JsonFilePrefsStore::readFile(QHash<QString, QVariant>& values) {
    values.clear();
    QFile file(path_);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog(lcCore(), QStringLiteral("[PrefsStore] preferences file cannot be opened, left "
                                          "untouched (this run's changes kept in memory): ") +
                               file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        debugLog(lcCore(), QStringLiteral("[PrefsStore] preferences file cannot be read, left "
                                          "untouched (this run's changes kept in memory): ") +
                               file.errorString());
        return false;
    }
    file.close();
    try {
        values = readDocument(bytes);
        return true;
    } catch (const FormatError& e) {
        setAside(e.message());
        // A file that could not be moved stays where it is and is not written over.
        return !QFile::exists(path_);
    }
}

void JsonFilePrefsStore::setAside(const QString& reason) {
    // Every broken copy is kept: a second incident must not delete the first one's file.
    const QString base = path_ + QStringLiteral(".unreadable");
    // Tries ".unreadable", then ".unreadable.2" up to ".unreadable.1000"; the first free name gets
    // the rename, and a failed rename ends the search instead of trying the next name.
    for (int n = 1; n <= 1000; ++n) {
        const QString aside = n == 1 ? base : base + QLatin1Char('.') + QString::number(n);
        if (QFileInfo::exists(aside))
            continue;
        if (QFile::rename(path_, aside)) {
            debugLog(lcCore(), QStringLiteral("[PrefsStore] unreadable store moved aside to ") +
                                   QFileInfo(aside).fileName() + QStringLiteral(": ") + reason);
            return;
        }
        break;
    }
    debugLog(lcCore(),
             QStringLiteral("[PrefsStore] unreadable store could not be moved aside, left "
                            "untouched (this run's changes kept in memory): ") +
                 reason);
}

void JsonFilePrefsStore::save(const QHash<QString, QVariant>&) {
    // The pending flag keeps at most one commit queued however many writes happen before the event
    // loop runs.
    if (held_ || pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(
        &turn_, [this] { commit(); }, Qt::QueuedConnection);
}

void JsonFilePrefsStore::commit() {
    if (!pending_)
        return;
    // Cleared before writing, so a failed write is not retried until the next change queues a new
    // commit; the failure is only logged.
    pending_ = false;
    try {
        writeFile(values());
        ++commits_;
    } catch (const std::exception& e) {
        debugLog(lcCore(), QStringLiteral("[PrefsStore] save failed (in-memory fallback): ") +
                               QString::fromStdString(e.what()));
    }
}

void JsonFilePrefsStore::writeFile(const QHash<QString, QVariant>& values) const {
    Json doc = Json::object();
    QStringList keys = values.keys();
    // Sorting gives the file the same key order whatever order the hash holds them in.
    keys.sort();
    for (const QString& key : keys) {
        const QVariant& value = values[key];
        if (value.typeId() == QMetaType::Bool)
            doc[json::utf8(key)] = value.toBool();
        else if (isInteger(value))
            doc[json::utf8(key)] = value.toLongLong();
        else
            doc[json::utf8(key)] = json::utf8(value.toString());
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file whole.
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
    // Goes through load rather than save, so seeding neither counts as a write nor can fail.
    load(std::move(next));
}

void MemoryPrefsStore::save(const QHash<QString, QVariant>&) {
    ++writes_;
    // With failFrom_ 3, writes 1 and 2 succeed and every later one throws; failOnly_ 2 fails just
    // the second write.
    if ((failFrom_ > 0 && writes_ >= failFrom_) || writes_ == failOnly_)
        throw PrefsWriteError(QStringLiteral("simulated write failure"));
}

} // namespace orv
