// The program's secure store on a desktop whose session bus has no Secret Service (no keyring
// daemon): the run keeps its secrets in memory. The bus is the test's own, never the machine's.
#include "core/errors.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "platform/secret_store_reach.h"
#include "test_main.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace orv;

class TestSecretStoreReach : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    QTemporaryDir busDir;
    QProcess daemon;

    static QDBusConnection keyringBus() { return QDBusConnection(QStringLiteral("keyring")); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutASecretServiceTheRunKeepsItsSecrets();
    void aSecretServiceThatFailsStaysAFailure();
};

void TestSecretStoreReach::initTestCase() {
    QVERIFY(busDir.isValid());
    // A bus with no services to start: a keyring daemon installed on the machine stays out of it.
    QFile config(busDir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                     "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>")
                     .arg(busDir.path())
                     .toUtf8());
    config.close();
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address")});
    QVERIFY2(daemon.waitForStarted(5000), "dbus-daemon is not installed");
    QVERIFY(daemon.waitForReadyRead(5000));
    const QByteArray address = daemon.readLine().trimmed();
    QVERIFY(address.startsWith("unix:"));
    // Before anything looks at the session bus, so that the keychain only ever sees this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("keyring"))
                .isConnected());
}

void TestSecretStoreReach::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("keyring"));
    daemon.terminate();
    daemon.waitForFinished(5000);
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
