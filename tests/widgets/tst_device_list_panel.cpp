/*
 * Tests the device list panel through a HomeFrame harness: how each found camera's shown name is
 * chosen, the header count and selection marker, the empty state's actions, selection by tap, and
 * renaming through an overlay dialog whose result is stored per MAC. The helpers find visible
 * entries by their accessible name and reach into the top overlay dialog for its name field and
 * buttons. Most tests call frame.select to set the current camera and the found list, drive
 * widgets, then call test::flush (and advance the fake clock) before checking the link, the names
 * and visible text. Counting store writes lets tests prove that cancelled or blank renames write
 * nothing.
 */
#include "home_frame.h"
#include "ui/busy_controls.h"
#include "widgets/device_list_panel.h"

#include <QLineEdit>
#include <QMouseEvent>

using namespace orv;
using namespace std::chrono_literals;

// Registered so CamEndpoint can be a column type in the QTest data tables below.
Q_DECLARE_METATYPE(orv::CamEndpoint)

namespace {

// The two MACs differ in letter case; the display-name table stores kMacA upper-cased to show that
// the lookup matches across case.
const QString kMacA = QStringLiteral("aa:bb:cc:00:00:0a");
const QString kMacB = QStringLiteral("AA:BB:CC:00:00:0B");

// camA and camB differ in address, MAC and device id, so each entry is told apart by its device
// id; bare has only an address, so its entry is named by that address.
CamEndpoint camA() {
    return test::endpointAt(QStringLiteral("127.0.0.10"), kMacA, QStringLiteral("ORVQX-A"));
}
CamEndpoint camB() {
    return test::endpointAt(QStringLiteral("127.0.0.11"), kMacB, QStringLiteral("ORVQX-B"));
}
CamEndpoint bare() {
    return test::endpointAt(QStringLiteral("127.0.0.12"));
}

// Keeps only entries visible within the app window, so hidden deviceEntry widgets never count
// toward lookups.
QList<QWidget*> entries(const test::HomeFrame& frame) {
    QList<QWidget*> out;
    for (QWidget* entry : frame.app->findChildren<QWidget*>(QStringLiteral("deviceEntry")))
        if (entry->isVisibleTo(frame.app.get()))
            out.append(entry);
    return out;
}

// Entries are matched by accessible name, which the tests treat as the shown name; returns null
// when none matches, so callers guard with QVERIFY.
QWidget* entryNamed(const test::HomeFrame& frame, const QString& name) {
    for (QWidget* entry : entries(frame))
        if (entry->accessibleName() == name)
            return entry;
    return nullptr;
}

QAbstractButton* editButtonOf(QWidget* entry) {
    return entry->findChild<QAbstractButton*>(QStringLiteral("entryEdit"));
}

// Null when no dialog is open, so a test that expects a rename dialog fails on a check rather than
// reading a stale field.
QLineEdit* nameField(const test::HomeFrame& frame) {
    OverlayDialog* top = frame.app->dialogs()->top();
    return top ? top->card()->findChild<QLineEdit*>(QStringLiteral("nameField")) : nullptr;
}

// Matches the button by its exact visible text, so a change in the dialog's wording breaks these
// lookups.
QAbstractButton* dialogButton(const test::HomeFrame& frame, const QString& text) {
    OverlayDialog* top = frame.app->dialogs()->top();
    if (!top)
        return nullptr;
    for (QAbstractButton* button : top->card()->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

class TestDeviceListPanel : public QObject {
    Q_OBJECT
private slots:
    void displayName_data();
    void displayName();
    void headerAndMarker();
    void emptyState();
    void tapSelectsAgain();
    void renameWithoutMac_data();
    void renameWithoutMac();
    void renameTrimsAndShowsOnTheCard();
    void renameBlankWritesNothing();
    void renameEnterDoesNotSaveAndOutsideCloses();
    void renameUnchangedStoresTheShownName();
    void longPressOpensTheRename();
    void redetectKeepsTheSelectionAndReloadsNames();
    void panelGoneWhileDiscoveryRuns();
};

// The rows trace the fallback order: a name stored for the MAC, then the device id, then the
// address; a name stored under another MAC or under an empty MAC never applies.
void TestDeviceListPanel::displayName_data() {
    QTest::addColumn<CamEndpoint>("endpoint");
    QTest::addColumn<QString>("storedMac");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("shown");
    // A null QString: displayName skips setName for a null storedName, so rows using none store
    // nothing at all.
    const QString none;
    QTest::newRow("stored name, MAC in other case") << camA() << kMacA.toUpper() << "Garden"
                                                    << "Garden";
    QTest::newRow("no stored name: device id") << camA() << none << none << "ORVQX-A";
    QTest::newRow("stored for another camera") << camA() << kMacB << "Gate"
                                               << "ORVQX-A";
    QTest::newRow("neither: address") << bare() << none << none << "127.0.0.12";
    QTest::newRow("empty MAC names nothing")
        << test::endpointAt(QStringLiteral("127.0.0.13"), QString(), QStringLiteral("ORVQX-E"))
        << QString() << "Shared"
        << "ORVQX-E";
    QTest::newRow("empty device id: address")
        << test::endpointAt(QStringLiteral("127.0.0.14"), QString(), QString()) << none << none
        << "127.0.0.14";
}

void TestDeviceListPanel::displayName() {
    QFETCH(CamEndpoint, endpoint);
    QFETCH(QString, storedMac);
    QFETCH(QString, storedName);
    QFETCH(QString, shown);
    test::FakeClock clock;
    test::FakeCamLink link(clock);
    MemoryPrefsStore store;
    DevicePrefs names(store, clock);
    if (!storedName.isNull())
        names.setName(storedMac, storedName);
    // Built directly rather than through HomeFrame, since only _displayName is exercised here.
    DeviceListPanel panel(clock, link, names, {});
    QCOMPARE(panel._displayName(endpoint), shown);
}

void TestDeviceListPanel::headerAndMarker() {
    test::HomeFrame frame;
    // camB is current and only camA was found, so the title counts one device and camA's entry
    // shows a chevron rather than the selected mark.
    frame.select(camB(), std::nullopt, {camA()});
    QCOMPARE(frame.text(QStringLiteral("deviceListTitle")),
             QStringLiteral("1 台のデバイスが見つかりました"));
    QWidget* a = entryNamed(frame, QStringLiteral("ORVQX-A"));
    QVERIFY(a);
    QVERIFY(a->findChild<QWidget*>(QStringLiteral("entryChevron")));
    // The check follows the address: a typed address marks the found entry that has it.
    frame.link.setManualEndpoint(QStringLiteral("127.0.0.10"));
    test::flush();
    // Looked up again after the manual address change, as the entries shown may have been rebuilt.
    a = entryNamed(frame, QStringLiteral("ORVQX-A"));
    QVERIFY(a->findChild<QWidget*>(QStringLiteral("entrySelected")));
    // The MAC line is checked through its fullText property, not its displayed text.
    QCOMPARE(a->findChild<QLabel*>(QStringLiteral("entryMac"))->property("fullText").toString(),
             QStringLiteral("MAC: ") + kMacA);
    QCOMPARE(a->findChild<QLabel*>(QStringLiteral("entryIp"))->text(),
             QStringLiteral("127.0.0.10"));
}

// With no found list the title drops the count, and each empty-state action is driven in turn: a
// typed address becomes a manual endpoint, the setup button pushes one setupPage.
void TestDeviceListPanel::emptyState() {
    test::HomeFrame frame;
    frame.select(camA());
    QCOMPARE(frame.text(QStringLiteral("deviceListTitle")), QStringLiteral("デバイス一覧"));
    QVERIFY(frame.showsText(QStringLiteral("Cam が見つかりません")));
    QVERIFY(frame.visible(QStringLiteral("emptyRedetect")));
    frame.button(QStringLiteral("IP を手動入力"))->click();
    test::flush();
    QCOMPARE(frame.topDialogName(), QStringLiteral("manualIpDialog"));
    frame.app->dialogs()->top()->card()->findChild<QLineEdit*>()->setText(
        QStringLiteral("127.0.0.77"));
    dialogButton(frame, QStringLiteral("接続"))->click();
    test::flush();
    QCOMPARE(frame.link.state().endpoint->ip, QStringLiteral("127.0.0.77"));
    QCOMPARE(frame.link.state().endpoint->method, DiscoveryMethod::manual);
    frame.button(QStringLiteral("初めての設定 (Setup Wizard)"))->click();
    test::flush();
    QCOMPARE(frame.setupPages, 1);
    QCOMPARE(frame.navigator()->top()->objectName(), QStringLiteral("setupPage"));
}

void TestDeviceListPanel::tapSelectsAgain() {
    test::HomeFrame frame;
    frame.select(camA(), std::nullopt, {camA(), camB()});
    // Cleared so only the taps below are recorded, not the selection made by frame.select.
    frame.link.selected.clear();
    for (const QString& name : {QStringLiteral("ORVQX-A"), QStringLiteral("ORVQX-B")}) {
        QWidget* entry = entryNamed(frame, name);
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(10, 10));
        test::flush();
    }
    // camA was already the selection, yet tapping it selects it again.
    QCOMPARE(frame.link.selected, (QList<CamEndpoint>{camA(), camB()}));
}

void TestDeviceListPanel::renameWithoutMac_data() {
    QTest::addColumn<CamEndpoint>("endpoint");
    QTest::newRow("no MAC") << bare();
    QTest::newRow("empty MAC") << test::endpointAt(QStringLiteral("127.0.0.12"), QString());
}

void TestDeviceListPanel::renameWithoutMac() {
    QFETCH(CamEndpoint, endpoint);
    test::HomeFrame frame;
    frame.select(camA(), std::nullopt, {endpoint});
    QWidget* entry = entryNamed(frame, QStringLiteral("127.0.0.12"));
    QVERIFY(entry);
    editButtonOf(entry)->click();
    test::flush();
    // Without a MAC the edit button opens no dialog, only a snack bar, and nothing is written.
    QCOMPARE(frame.snackBar(), QStringLiteral("MAC アドレスが取得できないため命名できません"));
    QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
    QCOMPARE(frame.store.writes(), 0);
    // After 4 s of fake clock the snack bar is gone.
    frame.clock.advance(4s);
    test::flush();
    QCOMPARE(frame.snackBar(), QString());
}

void TestDeviceListPanel::renameTrimsAndShowsOnTheCard() {
    test::HomeFrame frame;
    frame.select(camA(), std::nullopt, {camA(), camB()});
    // The card shows its default name before any rename.
    QCOMPARE(frame.text(QStringLiteral("cardName")), QStringLiteral("ORV-Cam-QX"));
    editButtonOf(entryNamed(frame, QStringLiteral("ORVQX-A")))->click();
    test::flush();
    QCOMPARE(frame.topDialogName(), QStringLiteral("renameDialog"));
    // The dialog opens prefilled with the entry's shown name, here the device id.
    QCOMPARE(nameField(frame)->text(), QStringLiteral("ORVQX-A"));
    QCOMPARE(nameField(frame)->accessibleName(), QStringLiteral("表示名"));
    nameField(frame)->setText(QStringLiteral("  x "));
    dialogButton(frame, QStringLiteral("保存"))->click();
    test::flush();
    QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
    // "  x " is stored trimmed as "x", and the record keeps the camera's device id alongside.
    QCOMPARE(frame.names.getName(kMacA), QStringLiteral("x"));
    QCOMPARE(frame.names.getAll().first().second.deviceId, QStringLiteral("ORVQX-A"));
    QVERIFY(entryNamed(frame, QStringLiteral("x")));
    // The card reads the same names: the rename shows there at once.
    QCOMPARE(frame.text(QStringLiteral("cardName")), QStringLiteral("x"));
}

void TestDeviceListPanel::renameBlankWritesNothing() {
    test::HomeFrame frame;
    frame.names.setName(kMacA, QStringLiteral("Garden"));
    // Taken after the Garden write, so the comparison below counts only writes from the rename.
    const int writes = frame.store.writes();
    frame.select(camA(), std::nullopt, {camA()});
    editButtonOf(entryNamed(frame, QStringLiteral("Garden")))->click();
    test::flush();
    nameField(frame)->setText(QStringLiteral("   "));
    dialogButton(frame, QStringLiteral("保存"))->click();
    test::flush();
    QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
    // A whitespace-only name closes the dialog yet leaves the store untouched and the old name
    // shown.
    QCOMPARE(frame.store.writes(), writes);
    QCOMPARE(frame.names.getName(kMacA), QStringLiteral("Garden"));
    QVERIFY(entryNamed(frame, QStringLiteral("Garden")));
}

void TestDeviceListPanel::renameEnterDoesNotSaveAndOutsideCloses() {
    test::HomeFrame frame;
    frame.select(camA(), std::nullopt, {camA()});
    editButtonOf(entryNamed(frame, QStringLiteral("ORVQX-A")))->click();
    test::flush();
    nameField(frame)->setText(QStringLiteral("Porch"));
    // Return in the field neither saves nor closes the dialog.
    QTest::keyClick(nameField(frame), Qt::Key_Return);
    test::flush();
    QCOMPARE(frame.topDialogName(), QStringLiteral("renameDialog"));
    OverlayDialog* dialog = frame.app->dialogs()->top();
    // A click at the overlay's corner, away from the card, closes the dialog without writing.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    test::flush();
    QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
    QCOMPARE(frame.store.writes(), 0);
}

void TestDeviceListPanel::renameUnchangedStoresTheShownName() {
    test::HomeFrame frame;
    // A MAC but no device id, so the shown name falls back to the address.
    const CamEndpoint noId = test::endpointAt(QStringLiteral("127.0.0.15"), kMacB);
    frame.select(camA(), std::nullopt, {noId});
    editButtonOf(entryNamed(frame, QStringLiteral("127.0.0.15")))->click();
    test::flush();
    dialogButton(frame, QStringLiteral("保存"))->click();
    test::flush();
    // Saving without editing stores the shown fallback, the address, as the name.
    QCOMPARE(frame.names.getName(kMacB), QStringLiteral("127.0.0.15"));
}

void TestDeviceListPanel::longPressOpensTheRename() {
    test::HomeFrame frame;
    frame.select(camB(), std::nullopt, {camA()});
    frame.link.selected.clear();
    QWidget* entry = entryNamed(frame, QStringLiteral("ORVQX-A"));
    QTest::mousePress(entry, Qt::LeftButton, {}, QPoint(10, 10));
    // Advancing by exactly the panel's longPress threshold, with the button still held, opens the
    // rename dialog before the release.
    frame.clock.advance(DeviceListPanel::longPress);
    test::flush();
    QCOMPARE(frame.topDialogName(), QStringLiteral("renameDialog"));
    QTest::mouseRelease(entry, Qt::LeftButton, {}, QPoint(10, 10));
    test::flush();
    // The press that named it did not select it too.
    QVERIFY(frame.link.selected.isEmpty());
}

void TestDeviceListPanel::redetectKeepsTheSelectionAndReloadsNames() {
    test::HomeFrame frame;
    frame.select(camB(), std::nullopt, {});
    frame.link.wirelessFinds = {camA(), bare()};
    QAbstractButton* redetect = frame.visible<QAbstractButton>(QStringLiteral("headerRedetect"));
    redetect->click();
    test::flush();
    // During discovery both redetect buttons are busy and the link reports connecting.
    QVERIFY(isControlBusy(redetect));
    QVERIFY(isControlBusy(frame.visible<QAbstractButton>(QStringLiteral("emptyRedetect"))));
    QCOMPARE(frame.link.state().connectionState, CamConnectionState::connecting);
    // A name written meanwhile is read again once the discovery ends.
    frame.names.setName(kMacA, QStringLiteral("Barn"));
    // 100 ms of fake clock ends this discovery; the Barn name set meanwhile must then appear on
    // camA's entry.
    frame.clock.advance(100ms);
    test::flush();
    QVERIFY(!isControlBusy(redetect));
    // Discovery leaves the selected camera as it was, with the link offline and the home page
    // built once.
    QCOMPARE(*frame.link.state().endpoint, camB());
    QCOMPARE(frame.link.state().connectionState, CamConnectionState::offline);
    QCOMPARE(frame.text(QStringLiteral("deviceListTitle")),
             QStringLiteral("2 台のデバイスが見つかりました"));
    QVERIFY(entryNamed(frame, QStringLiteral("Barn")));
    QVERIFY(entryNamed(frame, QStringLiteral("127.0.0.12")));
    QVERIFY(frame.visible(QStringLiteral("connectedHome")));
    QCOMPARE(frame.parts.made, 1);
    // Nothing found: the empty state, the camera still selected.
    frame.link.wirelessFinds = {};
    redetect->click();
    frame.clock.advance(100ms);
    test::flush();
    QCOMPARE(frame.link.state().connectionState, CamConnectionState::error);
    QCOMPARE(*frame.link.state().endpoint, camB());
    QVERIFY(frame.visible(QStringLiteral("deviceListEmpty")));
}

void TestDeviceListPanel::panelGoneWhileDiscoveryRuns() {
    test::HomeFrame frame;
    frame.select(camB(), std::nullopt, {camA()});
    frame.link.wirelessFinds = {camA()};
    frame.visible<QAbstractButton>(QStringLiteral("headerRedetect"))->click();
    test::flush();
    // Disconnecting while discovery runs removes the panel; the discovery ending later must write
    // no names and leave the offline home shown.
    frame.link.disconnect();
    test::flush();
    QVERIFY(!frame.visible(QStringLiteral("deviceListPanel")));
    frame.clock.advance(100ms);
    test::flush();
    QCOMPARE(frame.store.writes(), 0);
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
}

ORV_TEST_MAIN(TestDeviceListPanel)
#include "tst_device_list_panel.moc"
