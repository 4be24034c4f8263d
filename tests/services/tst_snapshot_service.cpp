/*
 * Tests the service that saves a camera snapshot as a JPEG through a platform save dialog. A fake
 * platform records dialog requests, returns a scripted chosen path, and notes replace prompts and
 * folder opens; an in-memory prefs notifier holds the remembered save folder. Static helpers are
 * checked directly for default names, extension and basename rules, and listing existing names.
 * Save tests follow saveSnapshot from empty input through the initial folder choice, dialog,
 * replace prompt and write, checking what is remembered and logged.
 */
#include "core/log.h"
#include "core/prefs_store.h"
#include "fake_clock.h"
#include "fake_snapshot_platform.h"
#include "services/prefs/app_prefs_notifier.h"
#include "services/snapshot/snapshot_service.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orv;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to the
// snapshot bytes.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSnapshotService : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    std::unique_ptr<MemoryPrefsStore> store;
    std::unique_ptr<AppPrefsNotifier> prefs;
    std::unique_ptr<test::FakeSnapshotPlatform> platform;
    std::unique_ptr<SnapshotService> service;
    std::unique_ptr<QTemporaryDir> downloads;
    std::unique_ptr<QTemporaryDir> pictures;
    // The explicit length makes the array hold all 15 bytes as listed.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0 picture \xFF\xD9", 15);

    // Runs the save task to completion on the fake clock and returns its result.
    SnapshotSaveResult save(const QByteArray& bytes) {
        return test::run(clock, service->saveSnapshot(bytes));
    }

private slots:
    // Every object is rebuilt per test, so remembered folders, recorded requests and temporary
    // files start empty. The platform's Downloads folder points at a fresh temporary directory.
    void init() {
        store = std::make_unique<MemoryPrefsStore>();
        prefs = std::make_unique<AppPrefsNotifier>(*store);
        platform = std::make_unique<test::FakeSnapshotPlatform>();
        service = std::make_unique<SnapshotService>(*prefs, clock, *platform);
        downloads = std::make_unique<QTemporaryDir>();
        pictures = std::make_unique<QTemporaryDir>();
        platform->downloads = downloads->path();
        clock.setUnixSeconds(1767222300); // 2025-12-31 23:05 UTC
    }

    // Names carry the local date and time to the minute, zero-padded, with seconds dropped
    // (07:09:41 gives "07-09"). A taken name gets the lowest free suffix from _2. "…23-05.JPEG"
    // blocks the plain name despite its case, a ".jpg" blocks nothing, and with the plain name and
    // _3 taken the result is _2.
    void defaultFileName_data() {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");

        const QDateTime march(QDate(2024, 3, 5), QTime(7, 9, 41));
        const QDateTime newYearsEve(QDate(2025, 12, 31), QTime(23, 5));
        QTest::newRow("empty folder") << march << QStringList{} << "2024-03-05_07-09.jpeg";
        QTest::newRow("taken once")
            << march << QStringList{"2024-03-05_07-09.jpeg"} << "2024-03-05_07-09_2.jpeg";
        QTest::newRow("end of year, empty")
            << newYearsEve << QStringList{} << "2025-12-31_23-05.jpeg";
        QTest::newRow("taken in another case, and _2")
            << newYearsEve << QStringList{"2025-12-31_23-05.JPEG", "2025-12-31_23-05_2.jpeg"}
            << "2025-12-31_23-05_3.jpeg";
        QTest::newRow("a .jpg blocks nothing")
            << newYearsEve << QStringList{"2025-12-31_23-05.jpg"} << "2025-12-31_23-05.jpeg";
        QTest::newRow("a gap is used")
            << newYearsEve << QStringList{"2025-12-31_23-05.jpeg", "2025-12-31_23-05_3.jpeg"}
            << "2025-12-31_23-05_2.jpeg";
        QTest::newRow("midnight pads") << QDateTime(QDate(2026, 1, 2), QTime(0, 0)) << QStringList{}
                                       << "2026-01-02_00-00.jpeg";
    }

    void defaultFileName() {
        QFETCH(QDateTime, local);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QCOMPARE(SnapshotService::buildDefaultFileName(
                     local, QSet<QString>(existing.begin(), existing.end())),
                 expected);
    }

    // A path keeps its extension only when it is .jpg or .jpeg in any case; anything else, ".png"
    // included, gets ".jpeg" appended. The basename is cut after the last slash or backslash,
    // whichever comes later, so Windows and mixed paths work too.
    void pathRules_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("basename");

        QTest::newRow("no extension") << "/p/shot"
                                      << "/p/shot.jpeg"
                                      << "shot.jpeg";
        QTest::newRow(".JPG stays") << "/p/shot.JPG"
                                    << "/p/shot.JPG"
                                    << "shot.JPG";
        QTest::newRow(".Jpeg stays") << "/p/shot.Jpeg"
                                     << "/p/shot.Jpeg"
                                     << "shot.Jpeg";
        QTest::newRow(".png gets .jpeg") << "/p/shot.png"
                                         << "/p/shot.png.jpeg"
                                         << "shot.png.jpeg";
        QTest::newRow("backslashes") << "C:\\Users\\me\\shot.jpg"
                                     << "C:\\Users\\me\\shot.jpg"
                                     << "shot.jpg";
        QTest::newRow("mixed separators") << "C:\\Users/me\\a/shot"
                                          << "C:\\Users/me\\a/shot.jpeg"
                                          << "shot.jpeg";
        QTest::newRow("a bare name") << "shot.jpeg"
                                     << "shot.jpeg"
                                     << "shot.jpeg";
    }

    void pathRules() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QString, basename);
        QCOMPARE(SnapshotService::_ensureJpegExtension(chosen), written);
        QCOMPARE(SnapshotService::_basename(written), basename);
    }

    // Only regular files directly inside the folder count: a directory named like a JPEG and the
    // files inside it are skipped. A missing folder, or no folder at all, gives an empty set.
    void existingNamesAreFilesDirectlyInTheFolder() {
        writeFile(pictures->filePath("a.jpeg"), "x");
        QDir(pictures->path()).mkdir("sub.jpeg");
        writeFile(pictures->filePath("sub.jpeg/inner.jpeg"), "x");
        QCOMPARE(SnapshotService::_existingNames(pictures->path()), QSet<QString>{"a.jpeg"});
        QCOMPARE(SnapshotService::_existingNames(pictures->filePath("gone")), QSet<QString>{});
        QCOMPARE(SnapshotService::_existingNames(std::nullopt), QSet<QString>{});
    }

    // A file already in Downloads has the default name for the clock's time, so the suggested name
    // must be the _2 variant; this shows the service lists the initial folder. The chosen "shot"
    // is written as "shot.jpeg" with nothing else left beside it, and its folder becomes the
    // remembered one.
    void savesTheBytesAndRemembersTheFolder() {
        const QString local =
            SnapshotService::buildDefaultFileName(QDateTime::fromSecsSinceEpoch(1767222300), {});
        writeFile(downloads->filePath(local), "older");
        platform->chosen = pictures->filePath("shot");

        const SnapshotSaveResult result = save(jpeg);

        QCOMPARE(platform->requests.size(), 1);
        const SnapshotSaveRequest& request = platform->requests.first();
        QCOMPARE(request.title, QStringLiteral("スナップショットを保存"));
        QCOMPARE(request.initialDir, downloads->path());
        QCOMPARE(request.suggestedName,
                 SnapshotService::buildDefaultFileName(
                     QDateTime::fromSecsSinceEpoch(1767222300).toLocalTime(), {local}));
        QCOMPARE(request.extensions, (QStringList{"jpeg", "jpg"}));
        QCOMPARE(result.status, SnapshotSaveStatus::saved);
        QCOMPARE(result.path, pictures->filePath("shot.jpeg"));
        QCOMPARE(result.fileName, QStringLiteral("shot.jpeg"));
        QCOMPARE(result.directory, pictures->path());
        QCOMPARE(readFile(pictures->filePath("shot.jpeg")), jpeg);
        // Nothing but the picture is left behind by the write.
        QCOMPARE(QDir(pictures->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"shot.jpeg"});
        QCOMPARE(prefs->state().snapshotSaveDir, pictures->path());

        // The next dialog opens where the last file went.
        platform->chosen.reset();
        save(jpeg);
        QCOMPARE(platform->requests.last().initialDir, pictures->path());
    }

    // Order of choice: the remembered folder if it still exists, else the platform's Downloads
    // folder, else no initial folder. Only a failing Downloads lookup is logged.
    void initialFolder_data() {
        QTest::addColumn<QString>("remembered"); // "gone", "empty", "kept"
        QTest::addColumn<QString>("downloads");  // "folder", "none", "fails"
        QTest::addColumn<QString>("expected");   // "pictures", "downloads", "none"
        QTest::addColumn<bool>("logged");

        QTest::newRow("remembered folder") << "kept"
                                           << "folder"
                                           << "pictures" << false;
        QTest::newRow("remembered folder removed") << "gone"
                                                   << "folder"
                                                   << "downloads" << false;
        QTest::newRow("remembered text empty") << "empty"
                                               << "folder"
                                               << "downloads" << false;
        QTest::newRow("no Downloads") << "gone"
                                      << "none"
                                      << "none" << false;
        QTest::newRow("asking fails") << "gone"
                                      << "fails"
                                      << "none" << true;
    }

    void initialFolder() {
        QFETCH(QString, remembered);
        // This local shadows the member of the same name, which is why the Downloads comparison
        // below goes through this->downloads.
        QFETCH(QString, downloads);
        QFETCH(QString, expected);
        QFETCH(bool, logged);

        if (remembered == "kept")
            prefs->setSnapshotSaveDir(pictures->path());
        else if (remembered == "gone")
            prefs->setSnapshotSaveDir(pictures->filePath("removed"));
        else
            prefs->setSnapshotSaveDir(QString());
        if (downloads == "none")
            platform->downloads.reset();
        platform->downloadsFails = downloads == "fails";

        LogCapture log;
        save(jpeg);
        const std::optional<QString> initial = platform->requests.last().initialDir;
        if (expected == "pictures")
            QCOMPARE(initial, pictures->path());
        else if (expected == "downloads")
            QCOMPARE(initial, this->downloads->path());
        else
            QCOMPARE(initial, std::nullopt);
        QCOMPARE(log.linesStartingWith("[SnapshotService] resolve initial dir failed: ").size(),
                 logged ? 1 : 0);
    }

    // A cancel writes no file, returns no path and leaves the previously remembered folder as it
    // was.
    void cancelWritesAndRemembersNothing() {
        prefs->setSnapshotSaveDir(pictures->path());
        platform->chosen.reset();
        const SnapshotSaveResult result = save(jpeg);
        QCOMPARE(result.status, SnapshotSaveStatus::canceled);
        QCOMPARE(result.path, std::nullopt);
        QCOMPARE(QDir(pictures->path()).entryList(QDir::Files), QStringList{});
        QCOMPARE(prefs->state().snapshotSaveDir, pictures->path());
    }

    // Empty bytes fail before any dialog opens. No request is recorded even though a path is
    // scripted, nothing is written and no folder is remembered.
    void emptyBytesAreNoSnapshot() {
        platform->chosen = pictures->filePath("shot.jpeg");
        LogCapture log;
        const SnapshotSaveResult result = save(QByteArray());
        QCOMPARE(result.status, SnapshotSaveStatus::failed);
        QVERIFY(platform->requests.isEmpty());
        QVERIFY(!QFile::exists(pictures->filePath("shot.jpeg")));
        QCOMPARE(prefs->state().snapshotSaveDir, std::nullopt);
        QCOMPARE(log.linesStartingWith("[SnapshotService] saveSnapshot failed: ").size(), 1);
    }

    // The failure carries a non-empty message and leaves no partial or hidden file beside the
    // blocking file. It also keeps the earlier remembered folder and logs once.
    void unwritableTargetFails() {
        prefs->setSnapshotSaveDir(downloads->path());
        // A folder that cannot take the file, whoever runs the test: its "folder" is a file.
        const QString notAFolder = pictures->filePath("plain-file");
        writeFile(notAFolder, "x");
        platform->chosen = notAFolder + "/shot.jpeg";

        LogCapture log;
        const SnapshotSaveResult result = save(jpeg);

        QCOMPARE(result.status, SnapshotSaveStatus::failed);
        QVERIFY(result.message && !result.message->isEmpty());
        QCOMPARE(QDir(pictures->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"plain-file"});
        QCOMPARE(prefs->state().snapshotSaveDir, downloads->path());
        QCOMPARE(log.linesStartingWith("[SnapshotService] saveSnapshot failed: ").size(), 1);
    }

    // The dialog confirmed "x"; the ".jpeg" added after it names a file the user never saw.
    void appendedExtensionAsksBeforeReplacing_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("replaced");

        QTest::newRow("declined") << "x" << false << true << false;
        QTest::newRow("allowed") << "x" << true << true << true;
        QTest::newRow("the confirmed name itself") << "x.jpeg" << false << false << true;
    }

    // The existing "x.jpeg" is replaced only when the dialog already confirmed that exact name or
    // the platform's replace prompt is allowed. A declined prompt returns canceled, keeps the file
    // and remembers no folder.
    void appendedExtensionAsksBeforeReplacing() {
        QFETCH(QString, chosen);
        QFETCH(bool, allow);
        QFETCH(bool, asked);
        QFETCH(bool, replaced);

        const QString existing = pictures->filePath("x.jpeg");
        writeFile(existing, "the user's own picture");
        platform->chosen = pictures->filePath(chosen);
        platform->allowReplace = allow;

        const SnapshotSaveResult result = save(jpeg);

        QCOMPARE(platform->replaceAsked, asked ? QStringList{existing} : QStringList{});
        QCOMPARE(readFile(existing), replaced ? jpeg : QByteArray("the user's own picture"));
        QCOMPARE(result.status,
                 replaced ? SnapshotSaveStatus::saved : SnapshotSaveStatus::canceled);
        QCOMPARE(prefs->state().snapshotSaveDir,
                 replaced ? std::optional<QString>(pictures->path()) : std::nullopt);
    }

    // A successful open logs nothing. A failing open logs one line, and the task still completes
    // normally, so the error does not reach the caller.
    void openFolderFailureIsOnlyLogged() {
        LogCapture log;
        test::run(clock, service->openContainingFolder(pictures->path()));
        QCOMPARE(platform->opened, QStringList{pictures->path()});
        QVERIFY(log.lines().isEmpty());

        platform->openFails = true;
        test::run(clock, service->openContainingFolder(pictures->path()));
        QCOMPARE(log.linesStartingWith("[SnapshotService] open folder failed: ").size(), 1);
    }
};

ORV_TEST_MAIN(TestSnapshotService)
#include "tst_snapshot_service.moc"
