#include "core/log.h"
#include "core/prefs_store.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace orv;

class TestPrefsStore : public QObject {
    Q_OBJECT

private slots:
    void typesAreKeptAndToldApart() {
        MemoryPrefsStore store;
        store.setInt(QStringLiteral("i"), 7);
        store.setBool(QStringLiteral("b"), true);
        store.setString(QStringLiteral("s"), QStringLiteral("x"));
        QCOMPARE(store.getInt(QStringLiteral("i")), 7);
        QCOMPARE(store.getBool(QStringLiteral("b")), true);
        QCOMPARE(store.getString(QStringLiteral("s")), QStringLiteral("x"));
        QCOMPARE(store.getInt(QStringLiteral("missing")), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(PrefsTypeError, store.getBool(QStringLiteral("s")));
        QVERIFY_THROWS_EXCEPTION(PrefsTypeError, store.getString(QStringLiteral("i")));
        QVERIFY_THROWS_EXCEPTION(PrefsTypeError, store.getInt(QStringLiteral("b")));
    }

    void failedWriteLeavesTheOldValue_data() {
        QTest::addColumn<bool>("only");
        QTest::newRow("k-th write only") << true;
        QTest::newRow("from the k-th write on") << false;
    }
    void failedWriteLeavesTheOldValue() {
        QFETCH(bool, only);
        MemoryPrefsStore store;
        if (only)
            store.failWrite(2);
        else
            store.failWritesFrom(2);
        store.setString(QStringLiteral("k"), QStringLiteral("one"));
        QVERIFY_THROWS_EXCEPTION(PrefsWriteError,
                                 store.setString(QStringLiteral("k"), QStringLiteral("two")));
        QCOMPARE(store.getString(QStringLiteral("k")), QStringLiteral("one"));
        if (only) {
            store.remove(QStringLiteral("k"));
            QVERIFY(!store.contains(QStringLiteral("k")));
        } else {
            QVERIFY_THROWS_EXCEPTION(PrefsWriteError, store.remove(QStringLiteral("k")));
            QVERIFY(store.contains(QStringLiteral("k")));
        }
    }

    void fileStoreRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/prefs.json"));
        {
            JsonFilePrefsStore store(path);
            store.setInt(QStringLiteral("n"), 5'000'000'000);
            store.setBool(QStringLiteral("b"), false);
            store.setString(QStringLiteral("s"), QStringLiteral("日本"));
            store.setString(QStringLiteral("gone"), QStringLiteral("x"));
            store.remove(QStringLiteral("gone"));
        }
        JsonFilePrefsStore again(path);
        QCOMPARE(again.getInt(QStringLiteral("n")), 5'000'000'000);
        QCOMPARE(again.getBool(QStringLiteral("b")), false);
        QCOMPARE(again.getString(QStringLiteral("s")), QStringLiteral("日本"));
        QVERIFY(!again.contains(QStringLiteral("gone")));
    }

    void unreadableFileIsKeptAside() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        LogCapture log;
        JsonFilePrefsStore store(path);
        QVERIFY(!store.contains(QStringLiteral("anything")));
        QVERIFY(log.contains(QStringLiteral("[PrefsStore] unreadable store moved aside")));
        QFile aside(path + QStringLiteral(".unreadable"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{not json"));
        store.setBool(QStringLiteral("b"), true);
        QCOMPARE(JsonFilePrefsStore(path).getBool(QStringLiteral("b")), true);
    }

    void otherJsonTypesReadAsMissing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"f": 1.5, "a": [1], "s": "ok"})");
        file.close();
        JsonFilePrefsStore store(path);
        QVERIFY(!store.contains(QStringLiteral("f")));
        QVERIFY(!store.contains(QStringLiteral("a")));
        QCOMPARE(store.getString(QStringLiteral("s")), QStringLiteral("ok"));
    }
};

ORV_TEST_MAIN(TestPrefsStore)
#include "tst_prefs_store.moc"
