// The program's secure store on a desktop whose session bus has no Secret Service (no keyring
// daemon): the run keeps its secrets in memory. The bus is the test's own, never the machine's.
#include "core/errors.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "platform/secret_store_reach.h"
#include "private_bus.h"
#include "test_main.h"

#include <QDBusConnection>

using namespace orv;

class TestSecretStoreReach : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    test::PrivateBus bus;

    static QDBusConnection keyringBus() { return QDBusConnection(QStringLiteral("keyring")); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutASecretServiceTheRunKeepsItsSecrets();
    void aSecretServiceThatFailsStaysAFailure();
};

void TestSecretStoreReach::initTestCase() {
    QString why;
    const QByteArray address = bus.start(&why).toUtf8();
    QVERIFY2(!address.isEmpty(), qPrintable(why));
    // Before anything looks at the session bus, so that the keychain only ever sees this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("keyring"))
                .isConnected());
}

void TestSecretStoreReach::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring"));
    bus.stop();
}

void TestSecretStoreReach::withoutASecretServiceTheRunKeepsItsSecrets() {
    QVERIFY(!test::run(clock, platformSecretStoreReachable()));
    const std::unique_ptr<SecureStore> store =
        makeSecureStore(LabSettings{}, platformSecretStoreReachable);
    LogCapture log;
    const QString pairing = QStringLiteral("ota_pair.CAM-1");
    const QString token = QStringLiteral("cloud_auth.refresh_token.project");
    test::run(clock, store->write(pairing, QStringLiteral("{\"k\":\"Zm9vYmFy\"}")));
    test::run(clock, store->write(token, QStringLiteral("refresh")));
    QCOMPARE(test::run(clock, store->read(pairing)),
             std::optional<QString>(QStringLiteral("{\"k\":\"Zm9vYmFy\"}")));
    QCOMPARE(test::run(clock, store->read(token)),
             std::optional<QString>(QStringLiteral("refresh")));
    test::run(clock, store->remove(pairing));
    QCOMPARE(test::run(clock, store->read(pairing)), std::nullopt);

    const QStringList lines = log.linesStartingWith(QStringLiteral("[SecureStore] "));
    QCOMPARE(lines.size(), 1);
    QVERIFY(!lines.first().contains(QStringLiteral("Zm9vYmFy")));

    // A new run starts without them: nothing reached a file or the bus.
    const std::unique_ptr<SecureStore> nextRun =
        makeSecureStore(LabSettings{}, platformSecretStoreReachable);
    QCOMPARE(test::run(clock, nextRun->read(token)), std::nullopt);
}

void TestSecretStoreReach::aSecretServiceThatFailsStaysAFailure() {
    // A keyring that owns the name but answers nothing the keychain understands.
    QVERIFY(keyringBus().registerService(QStringLiteral("org.freedesktop.secrets")));
    QVERIFY(test::run(clock, platformSecretStoreReachable()));
    const std::unique_ptr<SecureStore> store =
        makeSecureStore(LabSettings{}, platformSecretStoreReachable);
    LogCapture log;
    bool failed = false;
    try {
        test::run(clock, store->write(QStringLiteral("ota_pair.CAM-1"), QStringLiteral("x")));
    } catch (const Error&) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(log.linesStartingWith(QStringLiteral("[SecureStore] ")).isEmpty());
    QVERIFY(keyringBus().unregisterService(QStringLiteral("org.freedesktop.secrets")));
}

ORV_TEST_MAIN(TestSecretStoreReach)
#include "tst_secret_store_reach.moc"
