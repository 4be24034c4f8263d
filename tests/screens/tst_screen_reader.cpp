/*
 * Drives the program's real frame against a simulated camera, advertised by a local DNS-SD
 * responder, and records each accessibility event the toolkit sends, to check what a screen reader
 * hears. initTestCase switches platform accessibility on and installs listen as the update
 * handler; listen appends to the test's events list through the file-level heard pointer. Each
 * test starts from a fresh frame with the list emptied. The tests reach screens by pressing
 * labelled controls, as a user would. They then check both the recorded events and the live
 * accessible tree, read through walk and groupOf.
 */
#include "real_frame.h"
#include "screens/home_screen.h"
#include "sim_dns_sd.h"
#include "test_main.h"
#include "ui/coverable_layer.h"
#include "ui/dialog_host.h"
#include "ui/live/connected_scope.h"
#include "ui/live/preview_display_mode.h"
#include "ui/navigator.h"
#include "ui/page_fade.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <functional>

// The platform's accessibility stays off until a screen reader asks for it, and the offscreen
// platform has none to ask; the toolkit's own accessibility tests switch it on through its
// platform interface, whose headers are not installed. These are its exported functions, as
// the toolkit declares them.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
public:
    // Read once in initTestCase, where it must already hold the running application's platform
    // integration.
    static QPlatformIntegration* platform_integration;
};

using namespace orv;
using namespace std::chrono_literals;

namespace {

// What a screen reader was told, as it was told it: the interface is read when the event comes.
struct Heard {
    QAccessible::Event kind;
    // Guarded, so it reads null once the object is deleted; a dialog closed since the event can
    // then only be matched by address.
    QPointer<QObject> object;
    // Where it was, to tell the objects of a dialog that has gone since.
    const QObject* address;
    // Class name, role and texts are copied when the event arrives, because the interface may
    // change or go away later.
    QString className;
    QAccessible::Role role;
    QString name;
    QString description;
};

// Points at the test's events list between initTestCase and cleanupTestCase; while it is null,
// listen drops every event.
QList<Heard>* heard = nullptr;

// Replaces the handler that was installed before and does not call it, so events are recorded and
// not passed on.
void listen(QAccessibleEvent* event) {
    if (heard == nullptr)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // Events whose object has no accessible interface are skipped, so every entry can have its
    // role and texts read.
    if (iface == nullptr)
        return;
    // The object goes in twice: once guarded, once as a raw address for comparing after deletion.
    heard->append({event->type(), event->object(), event->object(),
                   QString::fromLatin1(event->object()->metaObject()->className()), iface->role(),
                   iface->text(QAccessible::Name), iface->text(QAccessible::Description)});
}

QAccessibleInterface* interfaceOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Every interface below `root` as an assistive tool walks the tree: by the children it is given.
void walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit) {
    // Pre-order: the root comes before its children. A null child is skipped and the walk carries
    // on with its siblings.
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i))
            walk(child, visit);
}

// The group an interface is heard in: its nearest ancestor of the grouping role.
QAccessibleInterface* groupOf(QAccessibleInterface* iface) {
    // Starts at the parent, so a grouping is never its own group; null when no ancestor groups the
    // interface.
    for (QAccessibleInterface* up = iface->parent(); up != nullptr; up = up->parent())
        if (up->role() == QAccessible::Grouping)
            return up;
    return nullptr;
}

} // namespace

// The program's frame on the simulated camera as a screen reader gets it through the
// accessibility interface: the dialogs announced by their titles and texts with the focus on
// their first control, the switches by what they switch with their state, the settings cards as
// named groups, the connection dot by the connection's state, and nothing of a page the eye
// cannot see.
class TestScreenReader : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    // Answers the frame's mDNS queries on localhost with the one simulated camera, so discovery
    // finds it.
    std::unique_ptr<sim::SimDnsSd> dnsSd;
    QList<Heard> events;
    // The handler that was active before initTestCase, put back in cleanupTestCase.
    QAccessible::UpdateHandler previous = nullptr;

    QWidget* top() const { return frame->top(); }
    // The topmost dialog held by the current page's dialog host, or null when none is open.
    OverlayDialog* openDialog() const { return DialogHost::of(top())->top(); }
    bool drive(const std::function<bool()>& done) { return frame->drive(done); }

    // DialogStart entries only, in the order heard, with the name and description they had when
    // announced.
    QList<Heard> dialogsHeard() const {
        QList<Heard> out;
        for (const Heard& h : events)
            if (h.kind == QAccessible::DialogStart)
                out.append(h);
        return out;
    }
    // The control whose focus was announced last.
    QObject* lastFocusHeard() const {
        // Scans from the end so the newest focus wins; null when none was heard or the focused
        // object has been deleted.
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].kind == QAccessible::Focus)
                return events[i].object;
        return nullptr;
    }

    void connectUsb() {
        QVERIFY(frame->connectUsb());
        // drive runs the frame until the predicate holds; the test fails if it never does.
        QVERIFY(drive([&] { return frame->shown(QStringLiteral("connectedHome")); }));
    }
    void openSettings() {
        connectUsb();
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        // Waits for the settings screen and for its busy line to be gone.
        QVERIFY(drive([&] {
            return top()->objectName() == "settingsScreen" &&
                   !frame->shown(QStringLiteral("syncBusyLine"));
        }));
        // Advancing the fake clock by the fade duration completes the page transition before
        // anything is inspected.
        frame->clock.advance(PageFade::duration);
        test::settle();
    }
    void waitForDialog(const QString& title) {
        // Matched by title, because another dialog can be open before the awaited one.
        QVERIFY2(drive([&] { return openDialog() && openDialog()->accessibleTitle() == title; }),
                 qPrintable(title));
        // Lets queued focus and accessibility events reach listen before the caller reads them.
        test::settle();
    }

    // Opens the dialog the row names the way the user does.
    void open(const QString& how) {
        // Both rows open the same way: with the camera gone, a USB-C connect shows the connecting
        // dialog and then the failure. Waiting for the failure therefore means the connecting
        // dialog has already been announced.
        if (how == "connecting" || how == "failure") {
            frame->cam().goAway();
            QVERIFY(frame->press(QStringLiteral("USB-C で接続")));
            waitForDialog(QStringLiteral("接続失敗"));
        } else if (how == "manual address") {
            QVERIFY(frame->press(QStringLiteral("IP を手動入力")));
            waitForDialog(QStringLiteral("IP を手動入力"));
        } else if (how == "rename") {
            // Renaming needs a connection, and the panel's re-detection must finish before the
            // edit button becomes pressable.
            connectUsb();
            QWidget* panel = frame->shown(QStringLiteral("deviceListPanel"));
            QVERIFY(panel);
            QVERIFY(frame->press(QStringLiteral("再検出"), panel));
            QVERIFY(drive([&] { return frame->pressable(QStringLiteral("名前を編集"), panel); }));
            QVERIFY(frame->press(QStringLiteral("名前を編集"), panel));
            waitForDialog(QStringLiteral("デバイス名を編集"));
        } else if (how == "reboot") {
            openSettings();
            QVERIFY(frame->press(QStringLiteral("Camを再起動")));
            waitForDialog(QStringLiteral("Cam を再起動"));
        } else if (how == "factory reset") {
            openSettings();
            QVERIFY(frame->press(QStringLiteral("Cam を工場出荷状態に戻す")));
            waitForDialog(QStringLiteral("Factory Reset"));
        } else if (how == "time picker") {
            openSettings();
            auto* night = frame->shown<QCheckBox>(QStringLiteral("scheduleSwitch"));
            QVERIFY(night);
            // Clicked only when unchecked, so the switch is on whatever state it started in before
            // the start row is clicked.
            if (!night->isChecked())
                night->click();
            QVERIFY(frame->click(QStringLiteral("startRow")));
            waitForDialog(QStringLiteral("Select time"));
        } else {
            // An unknown row fails, with the row's name as the message.
            QFAIL(qPrintable(how));
        }
    }

private slots:
    void initTestCase() {
        // QVERIFY below confirms the switch took effect.
        QGuiApplicationPrivate::platform_integration->accessibility()->setActive(true);
        QVERIFY(QAccessible::isActive());
        previous = QAccessible::installUpdateHandler(listen);
        // Set after the handler is installed; events sent before this are dropped by listen.
        heard = &events;
    }
    void cleanupTestCase() {
        // Cleared first so listen ignores anything sent before the old handler is back.
        heard = nullptr;
        QAccessible::installUpdateHandler(previous);
    }

    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->fakeDesktop = true;
        dnsSd = std::make_unique<sim::SimDnsSd>();
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        // Points the frame's mDNS lookups at the port the responder actually bound.
        frame->lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());
        dnsSd->addService(dnsServiceOf(frame->addCamera(), QStringLiteral("ORV Cam")));
        QVERIFY(frame->start({1280, 900}));
        // The start-up fade is finished and the list emptied, so each test sees only events its
        // own actions cause.
        frame->clock.advance(PageFade::duration);
        test::settle();
        events.clear();
    }
    void cleanup() {
        events.clear();
        // The frame is destroyed before the responder it queries.
        frame.reset();
        dnsSd.reset();
    }

    void dialogIsAnnounced_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The accessible name of the control that has the focus; none: the dialog itself.
        QTest::addColumn<QString>("first");
        // Empty first means the focus must land on the dialog itself; here the text repeats the
        // title.
        QTest::newRow("connecting") << "connecting"
                                    << "USB-C で接続中…"
                                    << "USB-C で接続中…"
                                    << "";
        QTest::newRow("failure") << "failure"
                                 << "接続失敗"
                                 << "USB-C で Cam が見つかりません"
                                 << "OK";
        // An empty text means the dialog is announced with no description.
        QTest::newRow("manual address") << "manual address"
                                        << "IP を手動入力"
                                        << ""
                                        << "IP アドレス";
        QTest::newRow("rename") << "rename"
                                << "デバイス名を編集"
                                << ""
                                << "表示名";
        QTest::newRow("reboot")
            << "reboot"
            << "Cam を再起動"
            << "Cam を再起動します。再起動中（約 30 秒）はライブ映像が途切れ、Wi-Fi HaLow "
               "経由の場合は再接続が必要です。続行しますか？"
            << "キャンセル";
        QTest::newRow("factory reset")
            << "factory reset"
            << "Factory Reset"
            << "Cam を工場出荷状態に戻します。Wi-Fi 認証情報（SSID / Passphrase）が消去され、再度 "
               "Setup Wizard での入力が必要になります。続行しますか？"
            << "キャンセル";
        QTest::newRow("time picker") << "time picker"
                                     << "Select time"
                                     << ""
                                     << "Time";
    }
    void dialogIsAnnounced() {
        QFETCH(QString, how);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, first);
        open(how);
        // QVERIFY inside open returns only from open, so the test must check for failure and stop
        // here itself.
        if (QTest::currentTestFailed())
            return;

        const QList<Heard> dialogs = dialogsHeard();
        // The first announcement with the expected title. In the connecting row the failure dialog
        // is also in the list, but under another title.
        const auto it = std::find_if(dialogs.begin(), dialogs.end(),
                                     [&](const Heard& h) { return h.name == title; });
        QVERIFY2(it != dialogs.end(), qPrintable(how));
        QCOMPARE(it->role, QAccessible::Dialog);
        QCOMPARE(it->description, text);
        QCOMPARE(it->className, QString::fromLatin1(OverlayDialog::staticMetaObject.className()));

        // The first thing after the announcement is the focus on the dialog's first control.
        const auto at = std::find_if(events.begin(), events.end(), [&](const Heard& h) {
            return h.kind == QAccessible::DialogStart && h.address == it->address;
        });
        // The first focus after that announcement, whatever events come in between.
        const auto focus = std::find_if(
            at + 1, events.end(), [](const Heard& h) { return h.kind == QAccessible::Focus; });
        QVERIFY2(focus != events.end(), qPrintable(how));
        QObject* focused = focus->object;
        if (first.isEmpty()) {
            // Compared by address, because the connecting dialog is closed by now and its guarded
            // pointer may be null.
            QCOMPARE(focus->address, it->address);
        } else {
            QVERIFY(focused);
            QAccessibleInterface* control = interfaceOf(focused);
            QVERIFY(control);
            QCOMPARE(control->text(QAccessible::Name), first);
            // The control must still hold the focus now, not only when it was announced.
            QVERIFY(control->state().focused);
        }

        // The dialog on screen is the one in the tree: a modal dialog, found by its title.
        if (how != "connecting") {
            QAccessibleInterface* shown = interfaceOf(openDialog());
            QCOMPARE(shown->role(), QAccessible::Dialog);
            QCOMPARE(shown->text(QAccessible::Name), title);
            QVERIFY(shown->state().modal);
            QCOMPARE(QApplication::focusWidget(), focused);
        }
    }

    void failureClosesByItsKey_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void failureClosesByItsKey() {
        QFETCH(int, key);
        open(QStringLiteral("failure"));
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->accessibleName(), QStringLiteral("OK"));
        // Each row sends one key to the focused OK button.
        QTest::keyClick(focused, Qt::Key(key));
        test::settle();
        QVERIFY(openDialog() == nullptr);
        const auto ended = std::count_if(events.begin(), events.end(), [](const Heard& h) {
            return h.kind == QAccessible::DialogEnd && h.name == QStringLiteral("接続失敗");
        });
        // Exactly one end event for the failure dialog: closed once, not twice.
        QCOMPARE(ended, 1);
    }

    // Each switch is heard by what it switches, its row's state as checked or not, and a change
    // as a change of that state; the four "保存" are heard with their cards' titles.
    void switchesAndCards() {
        openSettings();
        QAccessibleInterface* page = interfaceOf(top());
        QMap<QString, QAccessibleInterface*> groups;
        QList<QAccessibleInterface*> saves;
        QList<QAccessibleInterface*> switches;
        walk(page, [&](QAccessibleInterface* iface) {
            // Invisible interfaces are skipped here and not in walk, so the walk still goes into
            // their children.
            if (iface->state().invisible)
                return;
            if (iface->role() == QAccessible::Grouping && !iface->text(QAccessible::Name).isEmpty())
                groups.insert(iface->text(QAccessible::Name), iface);
            if (iface->role() == QAccessible::Button && iface->text(QAccessible::Name) == "保存")
                saves.append(iface);
            if (iface->role() == QAccessible::CheckBox)
                switches.append(iface);
        });
        // Each of the eight cards must be a named group.
        for (const char* title :
             {"ネットワーク設定", "撮像設定", "Night Mode", "Sleep Time（映像転送停止）",
              "時刻設定", "デバイス情報", "アプリ動作", "Factory Reset"})
            QVERIFY2(groups.contains(QString::fromUtf8(title)), title);

        QStringList savedIn;
        for (QAccessibleInterface* save : saves) {
            // Every save button must sit inside a group. The names are sorted, so the order of the
            // tree does not matter.
            QAccessibleInterface* group = groupOf(save);
            QVERIFY(group);
            savedIn.append(group->text(QAccessible::Name));
        }
        savedIn.sort();
        // Four saves in four distinct cards; no other card may hold one.
        QCOMPARE(savedIn, (QStringList{"Night Mode", "Sleep Time（映像転送停止）",
                                       "ネットワーク設定", "撮像設定"}));

        QStringList names;
        for (QAccessibleInterface* row : switches) {
            const QString name = row->text(QAccessible::Name);
            names.append(name);
            // The name must say what is switched, never the on or off state.
            QVERIFY2(name != "有効" && name != "無効", qPrintable(name));
            auto* box = qobject_cast<QCheckBox*>(row->object());
            QVERIFY(box);
            QVERIFY(row->state().checkable);
            QCOMPARE(bool(row->state().checked), box->isChecked());
            // When the name differs from the box's own text, it must be the title of the card that
            // holds it.
            if (QAccessibleInterface* group = groupOf(row); group && name != box->text())
                QCOMPARE(name, group->text(QAccessible::Name));

            // Cleared for each switch, so the state-change check sees only this click.
            events.clear();
            const bool was = box->isChecked();
            // Toggling must change the reported state while leaving the name as it was.
            box->click();
            test::settle();
            QCOMPARE(bool(row->state().checked), !was);
            QCOMPARE(row->text(QAccessible::Name), name);
            QVERIFY(std::any_of(events.begin(), events.end(), [&](const Heard& h) {
                return h.kind == QAccessible::StateChanged && h.object == box;
            }));
        }
        names.sort();
        // Exactly these three switches are visible on the page.
        QCOMPARE(names, (QStringList{"Night Mode", "Sleep Time（映像転送停止）",
                                     "接続完了で自動的にライブを開始"}));
    }

    // The dot says what its colour says.
    void connectionDot() {
        connectUsb();
        const auto dotName = [&] {
            QWidget* dot = frame->shown(QStringLiteral("connectionDot"));
            // A missing dot gives an empty name, so the comparison fails instead of crashing.
            return dot ? interfaceOf(dot)->text(QAccessible::Name) : QString();
        };
        QCOMPARE(dotName(), QStringLiteral("connected"));
        // A re-detection that finds the camera leaves it selected but offline.
        QWidget* panel = frame->shown(QStringLiteral("deviceListPanel"));
        QVERIFY(frame->press(QStringLiteral("再検出"), panel));
        // During re-detection the dot must read connecting; the re-detect button becoming
        // pressable again marks the end.
        QVERIFY(drive([&] { return dotName() == QStringLiteral("connecting"); }));
        QVERIFY(drive([&] { return frame->pressable(QStringLiteral("再検出"), panel); }));
        QCOMPARE(frame->scope().cam().state().connectionState, CamConnectionState::offline);
        QCOMPARE(dotName(), QStringLiteral("offline"));
        // Only the name for waitingRecovery is checked; that state is not driven here.
        QCOMPARE(HomeScreen::connectionStateName(CamConnectionState::waitingRecovery),
                 QStringLiteral("waitingRecovery"));
    }

    // Nothing under the full-screen view or under a page above is in the tree as shown.
    void coveredPagesAreHidden() {
        connectUsb();
        HomeScreen* home = frame->home();
        // The walk starts at the application, not at the area, so only widgets a reader reaches
        // through the whole tree are counted. Entries read "name/class" to make a failure legible.
        const auto shownInside = [&](QWidget* area) {
            QStringList out;
            walk(interfaceOf(&frame->app()), [&](QAccessibleInterface* iface) {
                auto* widget = qobject_cast<QWidget*>(iface->object());
                if (widget && !iface->state().invisible && area->isAncestorOf(widget))
                    out.append(iface->text(QAccessible::Name) + "/" +
                               widget->metaObject()->className());
            });
            return out;
        };
        auto* layer = home->findChild<CoverableLayer*>();
        QVERIFY(layer);
        // The layer must show something before it is covered, or the empty checks below would
        // prove nothing.
        QVERIFY(!shownInside(layer).isEmpty());

        frame->connectedScope()->displayMode().set(PreviewDisplayMode::fullscreen);
        QVERIFY(drive([&] { return layer->isCovered(); }));
        test::settle();
        // The covered layer itself is marked invisible, and no widget under it remains visible.
        QVERIFY(interfaceOf(layer)->state().invisible);
        QCOMPARE(shownInside(layer), QStringList());
        // The covering must be announced as a state change of the layer.
        QVERIFY(std::any_of(events.begin(), events.end(), [&](const Heard& h) {
            return h.kind == QAccessible::StateChanged && h.object == layer;
        }));

        frame->connectedScope()->displayMode().set(PreviewDisplayMode::standard);
        // Uncovering must make the layer and its contents visible again.
        QVERIFY(drive([&] { return !layer->isCovered(); }));
        QVERIFY(!interfaceOf(layer)->state().invisible);
        QVERIFY(!shownInside(layer).isEmpty());

        // The settings page over the home.
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QVERIFY(drive([&] { return top()->objectName() == "settingsScreen"; }));
        frame->clock.advance(PageFade::duration);
        test::settle();
        // With the settings page on top, the home and everything under it drop out of the tree,
        // while the settings page shows content.
        QVERIFY(interfaceOf(home)->state().invisible);
        QCOMPARE(shownInside(home), QStringList());
        QVERIFY(!shownInside(top()).isEmpty());
    }
};

ORV_TEST_MAIN(TestScreenReader)
#include "tst_screen_reader.moc"
