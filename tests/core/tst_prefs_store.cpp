/*
 * Tests the two preference stores: MemoryPrefsStore for typed values and injected write failures,
 * and JsonFilePrefsStore for keeping values in a JSON file. Writes to the file store are gathered
 * and committed together once control returns to the event loop, or when the store is destroyed,
 * so the tests call QCoreApplication::processEvents before they look at the disk or at commits().
 * A file whose content is not a JSON object is moved aside to a numbered .unreadable copy and the
 * store starts empty. A file that cannot be opened at all is left untouched, and the run goes on
 * in memory.
 */
#include "core/log.h"
#include "core/prefs_store.h"
#include "test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace orv;

namespace {

// Returns marker text rather than an empty array when the file cannot be opened, so a comparison
// against the stored bytes fails visibly instead of matching an empty file.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

// QVERIFY and QCOMPARE only return from this helper on failure, so the calling test keeps running
// after a failed write.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Makes a file that exists unopenable for this thread: no permissions at all and, when the tests
// run as root, without the capabilities that let root open it anyway. Undone when it goes.
class Unopenable {
public:
    // Clears every permission bit first, which is enough for a non-root user. As root it reads the
    // current capabilities, drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the effective set,
    // and records whether capset succeeded so the destructor knows whether to restore them.
    explicit Unopenable(const QString& path) : path_(path) {
        QFile::setPermissions(path_, QFileDevice::Permissions());
        if (::geteuid() != 0)
            return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    // Restores the saved capabilities, then gives the owner read and write back, so later reads in
    // the test can open the file again.
    ~Unopenable() {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    bool holds() const {
        QFile file(path_);
        return !file.open(QIODevice::ReadOnly);
    }

private:
    QString path_;
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

} // namespace

class TestPrefsStore : public QObject {
    Q_OBJECT

private slots:
    // A value reads back only through the getter of the type it was stored with: a missing key
    // gives nullopt, while a key of another type throws PrefsTypeError.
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
    // failWrite(2) fails only the second write, so the later remove succeeds. failWritesFrom(2)
    // fails the second and every later write, so the remove throws too and the key stays. In both
    // rows the failed second setString leaves "one" in place.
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

    // The subfolder does not exist yet, so the store must create it. The closing brace destroys
    // the store, which commits the pending writes without a turn of the event loop.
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

    // Content that is not JSON is moved to prefs.json.unreadable with its bytes unchanged, one log
    // line reports it, and the store starts empty. A later write then creates a fresh, readable
    // prefs.json.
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
        QCoreApplication::processEvents();
        QCOMPARE(JsonFilePrefsStore(path).getBool(QStringLiteral("b")), true);
    }

    // A passing lock or permission problem must not cost the user their settings: the file is
    // left as it is for the whole run, also once it could be read again, and the next run finds
    // it. A folder in its place fails to open whoever runs the test, root included.
    void fileThatCannotBeOpenedIsLeftUntouched_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("no permission") << false;
        QTest::newRow("a folder in its place") << true;
    }
    void fileThatCannotBeOpenedIsLeftUntouched() {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        const QByteArray stored = R"({"dark_mode": "dark", "device_alias.map": "{}", "n": 3})";
        LogCapture log;
        {
            std::optional<Unopenable> unopenable;
            if (folder) {
                QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("prefs.json")));
            } else {
                writeFile(path, stored);
                unopenable.emplace(path);
                // When the capabilities could not be lowered, root can still open the file, and
                // this row has nothing to show.
                if (!unopenable->holds())
                    QSKIP("this system lets the test open a file without permissions");
            }
            std::optional<JsonFilePrefsStore> store(std::in_place, path);
            QVERIFY(!store->contains(QStringLiteral("dark_mode")));
            store->setString(QStringLiteral("dark_mode"), QStringLiteral("light"));
            store->setBool(QStringLiteral("autostart_live"), true);
            store->remove(QStringLiteral("autostart_live"));
            store->setInt(QStringLiteral("n"), 4);
            // This turn would commit if the store wrote to disk at all; the later commits() of
            // zero shows that no batch was ever written.
            QCoreApplication::processEvents();

            // The lock is gone and the file can be read; this run still goes on in memory.
            if (folder) {
                QVERIFY(QDir(path).removeRecursively());
                writeFile(path, stored);
            } else {
                unopenable.reset();
            }
            QCOMPARE(contentsOf(path), stored);
            store->setString(QStringLiteral("s"), QStringLiteral("x"));
            store->setString(QStringLiteral("dark_mode"), QStringLiteral("system"));
            QCoreApplication::processEvents();
            QCOMPARE(store->getString(QStringLiteral("dark_mode")), QStringLiteral("system"));
            QCOMPARE(store->getInt(QStringLiteral("n")), 4);
            // Zero commits for the whole run: once the store has found the file unopenable, it
            // writes nothing, even after the file becomes readable again.
            QCOMPARE(store->commits(), 0);
            // Destroying the store would flush an unfinished batch, and the file must stay
            // unchanged here too.
            store.reset();
            QCOMPARE(contentsOf(path), stored);
        }
        QVERIFY(!QFile::exists(path + QStringLiteral(".unreadable")));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().constFirst().startsWith(
                     QStringLiteral("[PrefsStore] preferences file cannot be ")),
                 qPrintable(log.lines().constFirst()));
        // A fresh store, as in the next run, reads the original values back; the in-memory changes
        // of this run are gone.
        JsonFilePrefsStore again(path);
        QCOMPARE(again.getString(QStringLiteral("device_alias.map")), QStringLiteral("{}"));
        QCOMPARE(again.getString(QStringLiteral("dark_mode")), QStringLiteral("dark"));
        QCOMPARE(again.getInt(QStringLiteral("n")), 3);
        QVERIFY(!again.contains(QStringLiteral("s")));
    }

    // The writes of one turn of the event loop reach the disk together at its end, and a turn
    // the event loop never finished is written when the store goes.
    void writesOfOneTurnAreOneCommit() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        {
            JsonFilePrefsStore store(path);
            store.setString(QStringLiteral("a"), QStringLiteral("1"));
            store.setBool(QStringLiteral("b"), true);
            store.setInt(QStringLiteral("c"), 3);
            store.remove(QStringLiteral("b"));
            // Nothing reaches the disk before the event loop turns, not even the file itself.
            QCOMPARE(store.commits(), 0);
            QVERIFY(!QFile::exists(path));
            QCoreApplication::processEvents();
            // Four changes make one commit. b was set and removed within the same batch, so it is
            // absent on disk.
            QCOMPARE(store.commits(), 1);
            JsonFilePrefsStore onDisk(path);
            QCOMPARE(onDisk.getString(QStringLiteral("a")), QStringLiteral("1"));
            QCOMPARE(onDisk.getInt(QStringLiteral("c")), 3);
            QVERIFY(!onDisk.contains(QStringLiteral("b")));

            QCoreApplication::processEvents();
            QCOMPARE(store.commits(), 1);
            // Left pending so that the store's destruction at the closing brace has to write it.
            store.setString(QStringLiteral("a"), QStringLiteral("2"));
        }
        QCOMPARE(JsonFilePrefsStore(path).getString(QStringLiteral("a")), QStringLiteral("2"));
    }

    // A commit that fails keeps the values for the run; the next one writes them all.
    void failedCommitIsLoggedAndKeptInMemory() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("blocked/prefs.json"));
        // A regular file named blocked stops the store from creating the folder for prefs.json, so
        // every commit fails until that file is removed.
        writeFile(dir.filePath(QStringLiteral("blocked")), "a file where the folder goes");
        LogCapture log;
        JsonFilePrefsStore store(path);
        store.setString(QStringLiteral("a"), QStringLiteral("1"));
        QCoreApplication::processEvents();
        // The failed commit is not counted, it is logged once, and the value stays readable from
        // memory.
        QCOMPARE(store.commits(), 0);
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("[PrefsStore] save failed (in-memory fallback): "))
                .size(),
            1);
        QCOMPARE(store.getString(QStringLiteral("a")), QStringLiteral("1"));

        // Once the obstacle is gone, the next commit writes the whole in-memory state, including a
        // from the failed batch, not only the newly changed b.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("blocked"))));
        store.setString(QStringLiteral("b"), QStringLiteral("2"));
        QCoreApplication::processEvents();
        QCOMPARE(store.commits(), 1);
        JsonFilePrefsStore onDisk(path);
        QCOMPARE(onDisk.getString(QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(onDisk.getString(QStringLiteral("b")), QStringLiteral("2"));
    }

    // Each pass breaks prefs.json again, with invalid syntax, then JSON that is not an object,
    // then truncated JSON. No earlier copy set aside is overwritten: the second and third copies
    // get .2 and .3 suffixes.
    void everyBrokenCopyIsKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        const QList<QByteArray> broken{"{not json", "[\"not an object\"]", "{\"a\":"};
        for (const QByteArray& bytes : broken) {
            writeFile(path, bytes);
            JsonFilePrefsStore store(path);
            QVERIFY(!store.contains(QStringLiteral("a")));
            store.setBool(QStringLiteral("b"), true);
        }
        QCOMPARE(contentsOf(path + QStringLiteral(".unreadable")), broken[0]);
        QCOMPARE(contentsOf(path + QStringLiteral(".unreadable.2")), broken[1]);
        QCOMPARE(contentsOf(path + QStringLiteral(".unreadable.3")), broken[2]);
        QCOMPARE(JsonFilePrefsStore(path).getBool(QStringLiteral("b")), true);
    }

    // Only strings, booleans and integers count as stored values: the fraction and the array read
    // as absent, while the string next to them still reads.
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
