// The licence page against the application module as built: every library the module links has
// an entry, every entry is a library it links, and each entry opens its licence in full.
#include "screens/settings/licence_page.h"
#include "test_main.h"
#include "ui/navigator.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>

using namespace orv;

namespace {

// The module's NEEDED entries, as the dynamic loader reads them.
QStringList linkedLibraries() {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("-d"), QStringLiteral(ORV_APP_MODULE)});
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    QStringList out;
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
    for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split('\n'))
        if (const auto match = needed.match(line); match.hasMatch())
            out.append(match.captured(1));
    return out;
}

// The program's own libraries and the sanitizers' run-times of a test build carry no licence
// of anyone else's.
bool ownOrBuildOnly(const QString& library) {
    static const QRegularExpression exempt(QStringLiteral(R"(^(liborv_|lib(a|ub|l|t)san\.so))"));
    return exempt.match(library).hasMatch();
}

bool covers(const LibraryLicence& licence, const QString& library) {
    for (const QString& pattern : licence.libraries)
        if (QRegularExpression(pattern).match(library).hasMatch())
            return true;
    return false;
}

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestLicencePage : public QObject {
    Q_OBJECT

private slots:
    void everyLinkedLibraryHasAnEntry();
    void everyEntryOpensItsFullText();
};

void TestLicencePage::everyLinkedLibraryHasAnEntry() {
    const QStringList linked = linkedLibraries();
    QVERIFY2(linked.contains(QStringLiteral("libQt6Core.so.6")), "readelf found no libraries");
    const QList<LibraryLicence> licences = LicencePage::libraries();
    QStringList missing;
    for (const QString& library : linked) {
        if (ownOrBuildOnly(library))
            continue;
        if (std::none_of(licences.begin(), licences.end(),
                         [&](const LibraryLicence& licence) { return covers(licence, library); }))
            missing.append(library);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("linked without a licence entry: ") +
                                           missing.join(QStringLiteral(", "))));
    // An entry that names files covers one the module links, so no library is listed that the
    // program does not ship.
    for (const LibraryLicence& licence : licences)
        if (!licence.libraries.isEmpty())
            QVERIFY2(std::any_of(linked.begin(), linked.end(),
                                 [&](const QString& library) { return covers(licence, library); }),
                     qPrintable(licence.name + QStringLiteral(" is not linked")));
}

void TestLicencePage::everyEntryOpensItsFullText() {
    Navigator navigator;
    navigator.resize(800, 900);
    auto* page = new LicencePage;
    navigator.push(page);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));

    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* label) { return label->text() == QStringLiteral("1.0.0"); }));

    const QList<LibraryLicence> licences = LicencePage::libraries();
    QVERIFY(licences.size() >= 8);
    auto* list = page->findChild<QListWidget*>(QStringLiteral("licenceList"));
    QVERIFY(list);
    QCOMPARE(list->count(), licences.size());
    static const QRegularExpression reference(
        QStringLiteral(R"(/usr/share/common-licenses/[A-Za-z0-9.+_-]*[A-Za-z0-9+_-])"));
    for (int row = 0; row < licences.size(); ++row) {
        const LibraryLicence& licence = licences[row];
        QListWidgetItem* item = list->item(row);
        QCOMPARE(item->text(), licence.name);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
        QCOMPARE(navigator.depth(), 2);
        auto* shown = navigator.top()->findChild<QPlainTextEdit*>(QStringLiteral("licenceText"));
        QVERIFY2(shown, qPrintable(licence.name));
        const QString text = shown->toPlainText();
        // The margins of the other pages: the text keeps off the window's edges.
        const QRect body(shown->mapTo(navigator.top(), QPoint(0, 0)), shown->size());
        QVERIFY(body.left() >= 24 && body.bottom() <= navigator.top()->height() - 24 &&
                body.right() <= navigator.top()->width() - 24);

        // The package's copyright file as installed, then every common licence it refers to.
        const QString copyright =
            fileText(QStringLiteral("/usr/share/doc/%1/copyright").arg(licence.package));
        QVERIFY2(!copyright.isEmpty(), qPrintable(licence.package));
        QVERIFY2(text.startsWith(copyright.trimmed().left(200)), qPrintable(licence.name));
        QVERIFY2(text.contains(QStringLiteral("Copyright"), Qt::CaseInsensitive),
                 qPrintable(licence.name));
        for (auto match = reference.globalMatch(copyright); match.hasNext();) {
            const QString common = fileText(match.next().captured(0));
            if (!common.isEmpty())
                QVERIFY2(text.contains(common.trimmed()), qPrintable(licence.name));
        }

        auto* back = navigator.top()->findChild<QToolButton*>();
        QVERIFY(back);
        back->click();
        QTRY_COMPARE(navigator.depth(), 1);
        QCOMPARE(navigator.top(), page);
    }
}

ORV_TEST_MAIN(TestLicencePage)
#include "tst_licence_page.moc"
