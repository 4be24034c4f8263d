/*
 * Checks how a cloud app picks its options: from a JSON file named by path at run time, or from
 * JSON passed in at construction, with the run-time file taking precedence. When neither gives
 * options with a base address, initialisation throws CloudConfigError. Each row is built from two
 * simulated clouds that differ only in project id.
 */
#include "cloud_sim.h"
#include "services/cloud/cloud_app.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace orv;

class TestCloudApp : public QObject {
    Q_OBJECT
private slots:
    void optionsSources_data();
    void optionsSources();
};

// Rows carry compiled JSON, run-time file contents and the expected project id. An empty id marks
// a row where initialisation must fail. The last row lists the usual identifying keys but no base
// address, so the missing base alone makes it fail.
void TestCloudApp::optionsSources_data() {
    QTest::addColumn<QByteArray>("compiled");
    QTest::addColumn<QByteArray>("runTimeFile");
    QTest::addColumn<QString>("projectId");
    sim::CloudSim lab;
    lab.projectId = QStringLiteral("lab-project");
    sim::CloudSim deployment;
    deployment.projectId = QStringLiteral("deployed-project");
    QTest::newRow("compiled only")
        << deployment.optionsJson() << QByteArray() << "deployed-project";
    QTest::newRow("the lab's file wins")
        << deployment.optionsJson() << lab.optionsJson() << "lab-project";
    QTest::newRow("none") << QByteArray() << QByteArray() << "";
    QTest::newRow("compiled without a base address")
        << QByteArray(R"({"apiKey":"k","appId":"a","messagingSenderId":"s","projectId":"p",
            "authDomain":"d","storageBucket":"b","measurementId":"m"})")
        << QByteArray() << "";
}

void TestCloudApp::optionsSources() {
    QFETCH(QByteArray, compiled);
    QFETCH(QByteArray, runTimeFile);
    QFETCH(QString, projectId);
    test::FakeClock clock;
    MemorySecureStore store;
    QTemporaryDir dir;
    QString path;
    // The file is written only when the row gives content. Otherwise path stays empty and the app
    // has no run-time file to read.
    if (!runTimeFile.isEmpty()) {
        path = dir.filePath(QStringLiteral("cloud.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(runTimeFile);
    }
    CloudApp app(clock, store, path, compiled);
    if (projectId.isEmpty()) {
        // A failed start must leave both auth and options unset rather than half-filled.
        QVERIFY_THROWS_EXCEPTION(CloudConfigError, test::run(clock, app.initializeDefault()));
        QVERIFY(!app.auth());
        QVERIFY(!app.options());
        return;
    }
    test::run(clock, app.initializeDefault());
    QVERIFY(app.auth());
    QCOMPARE(app.options()->projectId, projectId);
}

ORV_TEST_MAIN(TestCloudApp)
#include "tst_cloud_app.moc"
