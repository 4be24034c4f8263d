/*
 * Tests for OtaManifestValidator in two stages: load() turns manifest JSON into OtaImage entries
 * or throws Error, and validate() checks each entry's file in a bundle folder for existence, size
 * and SHA-256. Most cases are data-driven tables. Each test function gets a fresh temporary folder
 * from init(), and loadText() writes manifest.json into it before loading. The validation tests
 * write the firmware files themselves, then build an OtaManifest in code, so they do not depend on
 * load(). Every coroutine call is driven to completion through test::run on the shared FakeClock.
 */
#include "core/errors.h"
#include "services/ota/ota_manifest_validator.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace orv;

namespace {

// Its 14 bytes, without the terminating NUL, are the file contents; the size 14 used throughout
// the tables comes from this.
constexpr char fwBytes[] = "firmware-image";
// sha256(b'firmware-image'), from python3's hashlib.
constexpr char fwSha[] = "ec4d577ee88cfc72af6589309da85d67feaf32ffabc78e5e705d77c2a5712036";

// The QVERIFY checks inside this helper only end the helper itself, and the test goes on after a
// failure. The write check compares the count of bytes written with the count asked for, so a
// short write also fails.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every image gets version "2.0.0"; the validation tests only vary the name, stated size and hash.
OtaImage image(const QString& file, qint64 size, const QString& sha) {
    return OtaImage{QStringLiteral("2.0.0"), file, size, sha};
}

} // namespace

class TestOtaManifest : public QObject {
    Q_OBJECT

    test::FakeClock clock;
    // Held by pointer so that init() can replace it with a new, empty folder before each test
    // function.
    std::unique_ptr<QTemporaryDir> dir;
    // One validator serves every test, which works because it keeps no state about a given bundle
    // between calls.
    OtaManifestValidator validator;

    QString path(const QString& name) const { return dir->filePath(name); }

    // Always writes to the same manifest.json name, so each call overwrites the previous text
    // before it is parsed.
    OtaManifest loadText(const QByteArray& text) {
        writeFile(path(QStringLiteral("manifest.json")), text);
        return test::run(clock, validator.load(path(QStringLiteral("manifest.json"))));
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // Keys the image type does not carry (slot, security_counter and the top-level fields) must
    // not stop the load. The sha256 value "ABC" is kept as written, which shows that load() does
    // no hash-format check.
    void loadReadsTheWritersLayout() {
        const OtaManifest manifest = loadText(R"({
  "manifest_version": "1",
  "product": "ORV-Cam-QX",
  "hw_rev": "B",
  "released_at": "2026-01-02T03:04:05Z",
  "images": [
    {
      "slot": "B",
      "version": "2.0.0",
      "file": "fw.bin",
      "size": 14,
      "sha256": "ABC",
      "security_counter": 3
    }
  ]
})");
        QCOMPARE(manifest.images.size(), 1);
        const OtaImage& first = manifest.images.first();
        QCOMPARE(first.version, QStringLiteral("2.0.0"));
        QCOMPARE(first.file, QStringLiteral("fw.bin"));
        QCOMPARE(first.size, 14);
        QCOMPARE(first.sha256, QStringLiteral("ABC"));
    }

    // An images count of -1 marks rows where load() must throw. Otherwise the count is the number
    // of images kept, and the version and size are checked only on the first of them.
    void loadTable_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("images"); // -1: the load fails
        QTest::addColumn<QString>("firstVersion");
        QTest::addColumn<qint64>("firstSize");
        QTest::newRow("no images key") << QByteArray("{}") << 0 << QString() << qint64(0);
        QTest::newRow("images null")
            << QByteArray(R"({"images":null})") << 0 << QString() << qint64(0);
        QTest::newRow("images empty")
            << QByteArray(R"({"images":[]})") << 0 << QString() << qint64(0);
        // The number and the string are dropped and only the object counts. The object has no
        // version or size, so its version is empty.
        QTest::newRow("non-objects skipped")
            << QByteArray(R"({"images":[1,"x",{"file":"a.bin"}]})") << 1 << QString() << qint64(0);
        // Fractional sizes are truncated rather than rounded, so 1234.9 becomes 1234.
        QTest::newRow("fractional size")
            << QByteArray(R"({"images":[{"size":1234.9}]})") << 1 << QString() << qint64(1234);
        // A numeric version is turned into text ("2"), while a null size becomes 0 instead of
        // failing.
        QTest::newRow("number version") << QByteArray(R"({"images":[{"version":2,"size":null}]})")
                                        << 1 << QStringLiteral("2") << qint64(0);
        // A size given as a string is refused outright, whereas a missing or null size is
        // accepted.
        QTest::newRow("size as text")
            << QByteArray(R"({"images":[{"size":"14"}]})") << -1 << QString() << qint64(0);
        // security_counter is type-checked even though the image type seen here has no field for
        // it.
        QTest::newRow("counter as text") << QByteArray(R"({"images":[{"security_counter":"3"}]})")
                                         << -1 << QString() << qint64(0);
        // images must be an array or absent or null; an object throws instead of being read as
        // empty.
        QTest::newRow("images an object")
            << QByteArray(R"({"images":{}})") << -1 << QString() << qint64(0);
        QTest::newRow("top-level array") << QByteArray("[]") << -1 << QString() << qint64(0);
        QTest::newRow("not json") << QByteArray("{images") << -1 << QString() << qint64(0);
    }
    void loadTable() {
        QFETCH(QByteArray, text);
        QFETCH(int, images);
        QFETCH(QString, firstVersion);
        QFETCH(qint64, firstSize);
        if (images < 0) {
            QVERIFY_THROWS_EXCEPTION(Error, loadText(text));
            return;
        }
        const OtaManifest manifest = loadText(text);
        QCOMPARE(manifest.images.size(), images);
        if (images > 0) {
            QCOMPARE(manifest.images.first().version, firstVersion);
            QCOMPARE(manifest.images.first().size, firstSize);
        }
    }

    // Nothing has written manifest.json in this fresh folder, so the load must throw.
    void loadMissingFileFails() {
        QVERIFY_THROWS_EXCEPTION(
            Error, test::run(clock, validator.load(path(QStringLiteral("manifest.json")))));
    }

    // Each row gives the manifest's name, size and hash, then the three expected flags and the
    // exact error text. An empty error means the image passes.
    void validateTable_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sha");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("sizeOk");
        QTest::addColumn<bool>("shaOk");
        QTest::addColumn<QString>("error");
        const QString sha = QString::fromLatin1(fwSha);
        QTest::newRow("passes") << "fw.bin" << qint64(14) << sha << true << true << true
                                << QString();
        // Upper-case hex must match, so the hash comparison ignores case.
        QTest::newRow("upper-case hash")
            << "fw.bin" << qint64(14) << sha.toUpper() << true << true << true << QString();
        QTest::newRow("missing") << "gone.bin" << qint64(14) << sha << false << false << false
                                 << QStringLiteral("ファイルが見つかりません: gone.bin");
        QTest::newRow("size and hash wrong")
            << "fw.bin" << qint64(15) << QString(64, u'0') << true << false << false
            << QStringLiteral("size 不一致 (manifest=15 / 実体=14)");
        // Size and hash are checked independently: a wrong size still leaves shaOk true when the
        // bytes hash correctly.
        QTest::newRow("size 0") << "fw.bin" << qint64(0) << sha << true << false << true
                                << QStringLiteral("size 不一致 (manifest=0 / 実体=14)");
        // An empty hash is a mismatch and is not skipped.
        QTest::newRow("no hash") << "fw.bin" << qint64(14) << QString() << true << true << false
                                 << QStringLiteral("SHA-256 不一致");
        QTest::newRow("hash wrong") << "fw.bin" << qint64(14) << QString(64, u'a') << true << true
                                    << false << QStringLiteral("SHA-256 不一致");
        // Every refused name reports all three flags false with the bad-name error. This includes
        // "sub/fw.bin", "fw.bin." and "fw.bin ", whose files (or near-equivalents) exist on disk,
        // so rejection comes from the name alone. The cases cover empty and dot names, separators,
        // a colon, a leading slash, a double dot, device names with or without extensions in any
        // case, and trailing dot or space.
        for (const char* name :
             {"", ".", "..", "sub/fw.bin", "..\\fw.bin", "fw.bin:stream", "/fw.bin", "fw..2.bin",
              "CON", "con.bin", "Lpt9.tar.gz", "NUL .txt", "com1", "fw.bin.", "fw.bin "})
            QTest::newRow(qPrintable(QStringLiteral("refused name '%1'").arg(QLatin1String(name))))
                << QString::fromLatin1(name) << qint64(14) << sha << false << false << false
                << QStringLiteral("ファイル名が不正です: ") + QString::fromLatin1(name);
    }
    void validateTable() {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(QString, sha);
        QFETCH(bool, exists);
        QFETCH(bool, sizeOk);
        QFETCH(bool, shaOk);
        QFETCH(QString, error);
        // Both fw.bin and sub/fw.bin really exist, so the refused "sub/fw.bin" row fails because
        // of its name and not because the file is missing.
        writeFile(path(QStringLiteral("fw.bin")), fwBytes);
        QDir(dir->path()).mkdir(QStringLiteral("sub"));
        writeFile(path(QStringLiteral("sub/fw.bin")), fwBytes);
        OtaManifest manifest;
        manifest.images = {image(file, size, sha)};
        const ManifestValidation v = test::run(clock, validator.validate(manifest, dir->path()));
        QCOMPARE(v.results.size(), 1);
        const ImageValidation& r = v.results.first();
        QCOMPARE(r.exists, exists);
        QCOMPARE(r.sizeOk, sizeOk);
        QCOMPARE(r.shaOk, shaOk);
        QCOMPARE(r.error, error);
        QCOMPARE(r.image.file, file);
        // The manifest holds one image, so overall validity follows exactly from whether that
        // image has an error.
        QCOMPARE(v.isValid(), error.isEmpty());
    }

    // Names close to the refused ones are ordinary names; a link is not the bundle's file,
    // whether it points inside the folder or out of it.
    void namesAndLinks_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        const QString missing = QStringLiteral("ファイルが見つかりません: ");
        QTest::newRow("COM10.bin") << "COM10.bin" << QString();
        QTest::newRow("CONSOLE.bin") << "CONSOLE.bin" << QString();
        QTest::newRow("fw.2.bin") << "fw.2.bin" << QString();
        // inside.bin points at the valid fw.bin yet is reported as not found, so a symbolic link
        // is treated as absent, not followed.
        QTest::newRow("link inside") << "inside.bin" << missing + "inside.bin";
        QTest::newRow("link outside") << "outside.bin" << missing + "outside.bin";
    }
    void namesAndLinks() {
        QFETCH(QString, file);
        QFETCH(QString, error);
        QTemporaryDir elsewhere;
        writeFile(path(QStringLiteral("fw.bin")), fwBytes);
        writeFile(elsewhere.filePath(QStringLiteral("fw.bin")), fwBytes);
        for (const char* name : {"COM10.bin", "CONSOLE.bin", "fw.2.bin"})
            writeFile(path(QString::fromLatin1(name)), fwBytes);
        // QFile::link makes a symbolic link here; outside.bin targets a copy with the same bytes
        // in another temporary folder.
        QVERIFY(QFile::link(path(QStringLiteral("fw.bin")), path(QStringLiteral("inside.bin"))));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("fw.bin")),
                            path(QStringLiteral("outside.bin"))));
        OtaManifest manifest;
        manifest.images = {image(file, 14, QString::fromLatin1(fwSha))};
        const ManifestValidation v = test::run(clock, validator.validate(manifest, dir->path()));
        QCOMPARE(v.results.first().error, error);
        QCOMPARE(v.isValid(), error.isEmpty());
    }

    // Validating an empty manifest yields no results and is never valid; primary() then has
    // nothing to return.
    void noImagesIsNeverValid() {
        const ManifestValidation v = test::run(clock, validator.validate({}, dir->path()));
        QVERIFY(v.results.isEmpty());
        QVERIFY(!v.isValid());
        QVERIFY(!v.primary());
    }

    void secondImageMissing() {
        writeFile(path(QStringLiteral("fw.bin")), fwBytes);
        OtaManifest manifest;
        manifest.images = {image(QStringLiteral("fw.bin"), 14, QString::fromLatin1(fwSha)),
                           image(QStringLiteral("fw2.bin"), 14, QString::fromLatin1(fwSha))};
        const ManifestValidation v = test::run(clock, validator.validate(manifest, dir->path()));
        QCOMPARE(v.results.size(), 2);
        QVERIFY(v.results[0].error.isEmpty());
        QCOMPARE(v.results[1].error, QStringLiteral("ファイルが見つかりません: fw2.bin"));
        QVERIFY(!v.isValid());
        // primary() is the first image's result and can be without error even when the manifest as
        // a whole is invalid.
        QCOMPARE(v.primary()->image.file, QStringLiteral("fw.bin"));
        QVERIFY(v.primary()->error.isEmpty());
    }

    // A length just past one chunk proves the last, one-byte chunk is hashed too.
    void hashesAcrossChunks() {
        // chunkSize + 1 bytes means one full read plus a one-byte remainder, so a loop that
        // stopped at the last full chunk would give a different hash.
        QByteArray bytes(OtaManifestValidator::chunkSize + 1, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i % 251);
        writeFile(path(QStringLiteral("big.bin")), bytes);
        OtaManifest manifest;
        // python3: hashlib.sha256(bytes(i % 251 for i in range(1024 * 1024 + 1))).hexdigest()
        manifest.images = {image(
            QStringLiteral("big.bin"), bytes.size(),
            QStringLiteral("5769f52bc3eef28afa39c6fc68cadb7d0bd69812ae3a3d71452f519ec3c7aa56"))};
        const ManifestValidation v = test::run(clock, validator.validate(manifest, dir->path()));
        // On failure, the image's own error text is printed with the message.
        QVERIFY2(v.isValid(), qPrintable(v.results.first().error));
    }
};

ORV_TEST_MAIN(TestOtaManifest)
#include "tst_ota_manifest.moc"
