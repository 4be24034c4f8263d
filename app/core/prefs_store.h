#pragma once

#include "errors.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

namespace orv {

// A stored value read with the wrong type: the key holds something, just not what was asked.
class PrefsTypeError : public Error {
public:
    using Error::Error;
};

// A write that did not reach the store.
class PrefsWriteError : public Error {
public:
    using Error::Error;
};

// A typed key-value store. Reads give nullopt for a missing key and throw PrefsTypeError for a
// value of another type; writes throw PrefsWriteError when the store cannot be saved (the value
// is then not stored). One writer, synchronous: no two saves interleave.
class PrefsStore {
public:
    virtual ~PrefsStore() = default;

    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    bool contains(const QString& key) const { return values_.contains(key); }

    void setInt(const QString& key, qint64 value) { write(key, QVariant::fromValue(value)); }
    void setBool(const QString& key, bool value) { write(key, QVariant::fromValue(value)); }
    void setString(const QString& key, const QString& value) { write(key, QVariant(value)); }
    void remove(const QString& key);

protected:
    // Persists `next` as the whole store; throws PrefsWriteError when that fails. A store may
    // add to `next` what it found on disk only now; `next` then becomes the values held.
    virtual void save(QHash<QString, QVariant>& next) = 0;
    void load(QHash<QString, QVariant> values) { values_ = std::move(values); }
    const QHash<QString, QVariant>& values() const { return values_; }

private:
    void write(const QString& key, const QVariant& value);

    QHash<QString, QVariant> values_;
};

// The program's store: one JSON file in the data folder, replaced atomically on every write so a
// crash never leaves half a file. A file that was read and does not parse is kept aside under a
// name of its own (never over an earlier copy) and the store starts empty. A file that exists but
// cannot be opened (a passing lock or permission problem) holds every setting the user made, so
// it is left untouched: the run goes on in memory, and each write first tries to read the file
// again, writing only once it could, with this run's changes laid over what it holds.
class JsonFilePrefsStore final : public PrefsStore {
public:
    explicit JsonFilePrefsStore(QString path);
    const QString& path() const { return path_; }

    // The values of a stored document; a FormatError when it is no JSON object. Keys of JSON
    // types we never write read as missing.
    static QHash<QString, QVariant> readDocument(QByteArrayView bytes);

protected:
    void save(QHash<QString, QVariant>& next) override;

private:
    // Reads the file into `values`; false, the file untouched, when it exists but cannot be
    // opened or read. A file that does not parse is set aside and reads as empty.
    bool readFile(QHash<QString, QVariant>& values);
    void setAside(const QString& reason);
    void writeFile(const QHash<QString, QVariant>& values) const;

    QString path_;
    // The file could not be read: nothing may replace it yet.
    bool held_ = false;
    // While held: what this run set (a value) or removed (nullopt), to lay over the file's
    // values once it can be read.
    QHash<QString, std::optional<QVariant>> heldChanges_;
};

// For tests: in memory, and the k-th write (counted from 1) and those after it can be made to fail.
class MemoryPrefsStore final : public PrefsStore {
public:
    MemoryPrefsStore() = default;
    explicit MemoryPrefsStore(QHash<QString, QVariant> initial) { load(std::move(initial)); }

    void failWrite(int k) { failOnly_ = k; }
    void failWritesFrom(int k) { failFrom_ = k; }
    void failNoWrites() { failFrom_ = failOnly_ = 0; }
    int writes() const { return writes_; }
    // Puts a raw value in place, bypassing the write path (to seed wrong types).
    void seed(const QString& key, const QVariant& value);

protected:
    void save(QHash<QString, QVariant>& next) override;

private:
    int writes_ = 0;
    int failFrom_ = 0;
    int failOnly_ = 0;
};

} // namespace orv
