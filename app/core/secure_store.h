#pragma once

#include "lab_settings.h"

#include <QHash>
#include <QString>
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

// The keychain, or the memory store when the lab settings ask for it.
std::unique_ptr<SecureStore> makeSecureStore(const LabSettings& settings);

} // namespace orv
