#pragma once

#include "errors.h"

#include <QByteArrayView>
#include <QHash>
#include <QObject>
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
// value of another type. A write holds at once for every later read; a store that saves at once
// throws PrefsWriteError when that fails (the value is then not stored), one that saves later
// logs its own failures and keeps the value for the run. One writer, on one thread.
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
    // Persists `next` as the whole store, or arranges for it to be; throws PrefsWriteError when
    // that fails.
    virtual void save(const QHash<QString, QVariant>& next) = 0;
    void load(QHash<QString, QVariant> values) { values_ = std::move(values); }
    const QHash<QString, QVariant>& values() const { return values_; }

private:
    void write(const QString& key, const QVariant& value);

    QHash<QString, QVariant> values_;
};

// The program's store: one JSON file in the data folder, replaced atomically so a crash never
// leaves half a file. The writes of one turn of the event loop go to disk in one commit at the
// end of that turn (one selection of a camera sets several keys), and whatever is still to be
// written when the store goes is written then. A commit that fails is logged and the values stay
// in memory; the next commit writes them too. A file that was read and does not parse is kept
// aside under a name of its own (never over an earlier copy) and the store starts empty. A file
// that exists but cannot be opened (a passing lock or permission problem) holds every setting the
// user made, so it is left untouched for the whole run: this run's changes live in memory only,
// and the next run finds the file as the user left it.
class JsonFilePrefsStore final : public PrefsStore {
public:
    explicit JsonFilePrefsStore(QString path);
    ~JsonFilePrefsStore() override;
    const QString& path() const { return path_; }
    // How many times this run has written the file.
    int commits() const { return commits_; }

    // The values of a stored document; a FormatError when it is no JSON object. Keys of JSON
    // types we never write read as missing.
    static QHash<QString, QVariant> readDocument(QByteArrayView bytes);

protected:
    void save(const QHash<QString, QVariant>& next) override;

private:
    // Reads the file into `values`; false, the file untouched, when it exists but cannot be
    // opened or read. A file that does not parse is set aside and reads as empty.
    bool readFile(QHash<QString, QVariant>& values);
    void setAside(const QString& reason);
    void commit();
    void writeFile(const QHash<QString, QVariant>& values) const;

    QString path_;
    // The file could not be read: nothing may replace it in this run.
    bool held_ = false;
    bool pending_ = false;
    int commits_ = 0;
    // Receives the end-of-turn commit; a commit still queued goes with the store.
    QObject turn_;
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
    void save(const QHash<QString, QVariant>& next) override;

private:
    int writes_ = 0;
    int failFrom_ = 0;
    int failOnly_ = 0;
};

} // namespace orv
