#pragma once

#include "lab_settings.h"

#include <QHash>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// The platform's secure key-value store. Failures are Errors whose text never holds the value.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // nullopt when no entry exists under `key`.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an absent entry is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The system keychain (Credential Manager, Secret Service) under the program's service name.
class KeychainSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

// Entries in memory, for tests and lab runs; each operation can be made to fail.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> entries;
    bool failRead = false;
    bool failWrite = false;
    bool failRemove = false;
};

// The platform's store while it can be reached. Once a call fails and `platformReachable` says
// that the store is not there at all (no Secret Service on the session bus), the rest of the run
// keeps its secrets in memory, never on disk in the clear: what needs them works for this run,
// and a later run starts without them. A store that is there but fails keeps failing as it did.
class FallbackSecureStore final : public SecureStore {
public:
    // Asked after a failure; never fails.
    using Reachable = std::function<QCoro::Task<bool>()>;

    FallbackSecureStore(std::unique_ptr<SecureStore> platform, Reachable platformReachable);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool inMemory() const { return memory_ != nullptr; }

private:
    // Rethrows `failure` unless the platform's store cannot be reached; then memory takes over.
    QCoro::Task<> _fallBackAfter(std::exception_ptr failure);

    std::unique_ptr<SecureStore> platform_;
    Reachable platformReachable_;
    std::unique_ptr<MemorySecureStore> memory_;
};

// The keychain (in memory for the run when it cannot be reached), or the memory store when the
// lab settings ask for it.
std::unique_ptr<SecureStore> makeSecureStore(const LabSettings& settings,
                                             FallbackSecureStore::Reachable platformReachable);

} // namespace orv
