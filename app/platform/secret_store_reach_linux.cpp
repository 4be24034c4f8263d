/*
 * Checks whether a secret store is reachable on the session bus. It asks the bus daemon for its
 * current names and for the names it can start, then looks for any known store name in either
 * list.
 */
#include "core/next_signal.h"
#include "secret_store_reach.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QStringList>

namespace orv {

namespace {

// The names under which the desktops offer the store that the keychain library talks to.
const QStringList storeNames = {QStringLiteral("org.freedesktop.secrets"),
                                QStringLiteral("org.kde.kwalletd6"),
                                QStringLiteral("org.kde.kwalletd5")};
constexpr int answerTimeoutMs = 5000;

// The bus's list of names for `method`; empty when the bus does not answer.
QCoro::Task<QStringList> busNames(QDBusConnection bus, QString method) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    QPointer watcher(new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs)));
    co_await nextSignal(watcher.data(), &QDBusPendingCallWatcher::finished);
    // The QPointer is null if the watcher was destroyed during the wait, and then the names count
    // as unknown.
    if (!watcher)
        co_return QStringList();
    const QDBusMessage reply = watcher->reply();
    watcher->deleteLater();
    // An error or timeout reply yields an empty list, so that source simply finds no store.
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return QStringList();
    co_return reply.arguments().value(0).toStringList();
}

} // namespace

QCoro::Task<bool> platformSecretStoreReachable() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // A store that is installed but not yet running appears only among the activatable names,
    // hence both lists.
    const QStringList names = co_await busNames(bus, QStringLiteral("ListNames")) +
                              co_await busNames(bus, QStringLiteral("ListActivatableNames"));
    for (const QString& name : storeNames)
        if (names.contains(name))
            co_return true;
    co_return false;
}

} // namespace orv
