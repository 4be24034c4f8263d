#include "secure_store.h"

#include "errors.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace orv {

namespace {

const QString serviceName = QStringLiteral("orv-cam-qx-live");

Error storeError(const QString& what, QKeychain::Error error, const QString& text) {
    return Error(QStringLiteral("secure store %1 failed (%2): %3")
                     .arg(what)
                     .arg(static_cast<int>(error))
                     .arg(text));
}

} // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(serviceName);
    job->setKey(key);
    job->setAutoDelete(false);
    job->start();
    // Named, not a temporary of the co_await expression.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    co_await finished;
    const QKeychain::Error error = job->error();
    const QString value = job->textData();
    const QString text = job->errorString();
    job->deleteLater();
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (error != QKeychain::NoError)
        throw storeError(QStringLiteral("read"), error, text);
    co_return value;
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(serviceName);
    job->setKey(key);
    job->setTextData(value);
    job->setAutoDelete(false);
    job->start();
    // Named, not a temporary of the co_await expression.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    co_await finished;
    const QKeychain::Error error = job->error();
    const QString text = job->errorString();
    job->deleteLater();
    if (error != QKeychain::NoError)
        throw storeError(QStringLiteral("write"), error, text);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(serviceName);
    job->setKey(key);
    job->setAutoDelete(false);
    job->start();
    // Named, not a temporary of the co_await expression.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    co_await finished;
    const QKeychain::Error error = job->error();
    const QString text = job->errorString();
    job->deleteLater();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        throw storeError(QStringLiteral("delete"), error, text);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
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

std::unique_ptr<SecureStore> makeSecureStore(const LabSettings& settings) {
    if (settings.memorySecureStore)
        return std::make_unique<MemorySecureStore>();
    return std::make_unique<KeychainSecureStore>();
}

} // namespace orv
