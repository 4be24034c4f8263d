/*
 * Keeps secrets in the platform keychain through QtKeychain jobs, each run to its finished signal
 * by finish and mapped to nullopt, success or an Error. MemorySecureStore holds entries in a hash
 * and can be told to fail each operation. FallbackSecureStore sends calls to the platform store
 * until one fails and the reachability check says that store is absent. From then on, one
 * MemorySecureStore takes every call for the rest of the run. makeSecureStore picks either the
 * plain memory store or the keychain behind that fallback.
 */
#include "secure_store.h"

#include "errors.h"
#include "log.h"
#include "next_signal.h"

#include <qt6keychain/keychain.h>

namespace orv {

namespace {

const QString serviceName = QStringLiteral("orv-cam-qx-live");

// The message holds the operation, the numeric QKeychain code and the job's own text, never the
// key or the value.
Error storeError(const QString& what, QKeychain::Error error, const QString& text) {
    return Error(QStringLiteral("secure store %1 failed (%2): %3")
                     .arg(what)
                     .arg(static_cast<int>(error))
                     .arg(text));
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs one keychain job to its end; the job is deleted afterwards.
QCoro::Task<JobOutcome> finish(QKeychain::Job* job) {
    // Auto-delete is off so the job outlives its finished signal and its error can still be read;
    // deleteLater then frees it.
    job->setAutoDelete(false);
    job->start();
    co_await nextSignal(job, &QKeychain::Job::finished);
    JobOutcome outcome{job->error(), job->errorString()};
    job->deleteLater();
    co_return outcome;
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(serviceName);
    job->setKey(key);
    QPointer<QKeychain::ReadPasswordJob> reader(job);
    const JobOutcome outcome = co_await finish(job);
    // A missing entry is the one keychain failure that reads as nullopt rather than an Error.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        throw storeError(QStringLiteral("read"), outcome.error, outcome.text);
    // deleteLater keeps the job until the event loop runs again.
    co_return reader ? reader->textData() : QString();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(serviceName);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await finish(job);
    if (outcome.error != QKeychain::NoError)
        throw storeError(QStringLiteral("write"), outcome.error, outcome.text);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(serviceName);
    job->setKey(key);
    const JobOutcome outcome = co_await finish(job);
    // Deleting an absent entry counts as done, as SecureStore::remove requires.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw storeError(QStringLiteral("delete"), outcome.error, outcome.text);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    // Each failure flag is checked before the hash is touched, so a failed call leaves the entries
    // as they were.
    if (failRead)
        throw Error(QStringLiteral("secure store read failed"));
    co_return entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
    if (failWrite)
        throw Error(QStringLiteral("secure store write failed"));
    entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    if (failRemove)
        throw Error(QStringLiteral("secure store delete failed"));
    entries.remove(key);
    co_return;
}

FallbackSecureStore::FallbackSecureStore(std::unique_ptr<SecureStore> platform,
                                         Reachable platformReachable)
    : platform_(std::move(platform)), platformReachable_(std::move(platformReachable)) {}

QCoro::Task<std::optional<QString>> FallbackSecureStore::read(QString key) {
    if (!memory_) {
        // co_await may not appear inside a catch handler, so the exception is kept here and the
        // fallback is awaited after the block.
        std::exception_ptr failure;
        try {
            co_return co_await platform_->read(key);
        } catch (...) {
            failure = std::current_exception();
        }
        // Returns only when memory has taken over; otherwise it rethrows the platform's failure to
        // this caller.
        co_await _fallBackAfter(failure);
    }
    co_return co_await memory_->read(key);
}

QCoro::Task<> FallbackSecureStore::write(QString key, QString value) {
    if (!memory_) {
        std::exception_ptr failure;
        try {
            co_await platform_->write(key, value);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await _fallBackAfter(failure);
    }
    co_await memory_->write(key, value);
}

QCoro::Task<> FallbackSecureStore::remove(QString key) {
    if (!memory_) {
        std::exception_ptr failure;
        try {
            co_await platform_->remove(key);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await _fallBackAfter(failure);
    }
    co_await memory_->remove(key);
}

QCoro::Task<> FallbackSecureStore::_fallBackAfter(std::exception_ptr failure) {
    // Another call may have found the store missing while this one waited.
    if (!memory_ && co_await platformReachable_())
        std::rethrow_exception(failure);
    // Reached when the store is unreachable or another call already switched over: the first
    // creates memory_, a later one keeps it, so entries already written in memory survive.
    if (memory_)
        co_return;
    // From here a read of a key the platform held returns nullopt, since memory starts empty.
    memory_ = std::make_unique<MemorySecureStore>();
    QString reason;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
        reason = QStringLiteral("unknown failure");
    }
    debugLog(lcCore(), QStringLiteral("[SecureStore] the platform's secret store cannot be reached "
                                      "(%1); this run keeps its secrets in memory only")
                           .arg(reason));
}

std::unique_ptr<SecureStore> makeSecureStore(const LabSettings& settings,
                                             FallbackSecureStore::Reachable platformReachable) {
    // The lab setting gives a bare memory store with no platform store behind it.
    if (settings.memorySecureStore)
        return std::make_unique<MemorySecureStore>();
    return std::make_unique<FallbackSecureStore>(std::make_unique<KeychainSecureStore>(),
                                                 std::move(platformReachable));
}

} // namespace orv
