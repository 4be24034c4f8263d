#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "services/prefs/device_prefs.h"
#include "sim_dns_sd.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

using namespace orv;
using namespace orv::sim;

namespace {

const QString japaneseName =
    QStringLiteral("北側駐車場の入口カメラ２号機（ソーラー）").repeated(3) +
    QStringLiteral("東西南北");
const QString latinName = QStringLiteral("W").repeated(64);
// Device ids and a typed address as long as the names, each its own so that each can be told
// apart where it shows.
const QString idOfFirst = QStringLiteral("ORVQX-") + QStringLiteral("A1B2C3").repeated(9) + "ZZZZ";
const QString idOfSecond = QStringLiteral("ORVQX-") + QStringLiteral("D4E5F6").repeated(9) + "YYYY";
const QString idOfThird = QStringLiteral("ORVQX-") + QStringLiteral("A7B8C9").repeated(9) + "XXXX";
const QString typedAddress = QStringLiteral("127.0.0.") + QStringLiteral("1").repeated(56);

// What a control needs to be in reach: inside every widget that holds it, where a list that
// scrolls up and down lets it be anywhere along its length but nothing sideways.
QString outOfReach(const QWidget* control, const QWidget* window) {
    QRect box = control->rect();
    bool scrolls = false;
    const QWidget* at = control;
    while (at != window) {
        box.translate(at->pos());
        at = at->parentWidget();
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget()))
            scrolls = scrolls || area->viewport() == at;
        const QRect room = at->rect();
        const bool inside = box.left() >= room.left() && box.right() <= room.right() &&
                            (scrolls || (box.top() >= room.top() && box.bottom() <= room.bottom()));
        if (!inside)
            return QStringLiteral("%1 \"%2\" at %3,%4 %5×%6 outside %7 (%8 wide)")
                .arg(control->metaObject()->className(), control->accessibleName())
                .arg(box.x())
                .arg(box.y())
                .arg(box.width())
                .arg(box.height())
                .arg(at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName())
                .arg(room.width());
    }
    return {};
}

bool isControl(const QWidget* widget) {
    if (qobject_cast<const QAbstractScrollArea*>(widget))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

// Cameras found by DNS-SD under stored names of 64 characters and under a device id as long, a
// camera without a MAC named by such a device id, and an address typed as long, through the
// program's real frame at 1920, 1280, 800 and 500 pixels wide: on the connected home, the
// settings page and the update page every control stays inside the window, and every line that
// shows the name, the device id or the address shows it whole where it fits, else cut with "…"
// with the whole text in its tool tip, as plain text; a paragraph wraps it whole.
class TestLongNames : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    std::unique_ptr<SimDnsSd> dnsSd;

    // The page shown now: every control in reach, and each of `texts` shown, by a line that holds
    // it whole where it fits, else cut with "…" and whole in its tool tip, or by a paragraph that
    // has room for it; with `cutSomewhere`, at least one line is cut.
    void checkFits(const QString& page, const QStringList& texts, bool cutSomewhere) {
        test::settle(10);
        QWidget* window = &frame->app();
        QVERIFY(!window->grab().isNull());
        QStringList out;
        for (QWidget* widget : frame->allShown<QWidget>())
            if (isControl(widget))
                if (const QString why = outOfReach(widget, window); !why.isEmpty())
                    out.append(why);
        QVERIFY2(out.isEmpty(), qPrintable(page + QStringLiteral(": ") + out.join("; ")));

        QStringList seen;
        int cut = 0;
        for (QLabel* label : frame->allShown<QLabel>()) {
            const QString full = test::fullText(label);
            if (std::none_of(texts.begin(), texts.end(),
                             [&](const QString& text) { return full.contains(text); }))
                continue;
            seen.append(full);
            const QString where = page + QStringLiteral(" ") + label->objectName() +
                                  QStringLiteral(" \"") + label->text() + QStringLiteral("\"");
            if (label->wordWrap()) {
                // A paragraph: the whole text has room at the width it has.
                QCOMPARE(label->text(), full);
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(where));
                continue;
            }
            const QFontMetrics metrics = label->fontMetrics();
            const int room = label->contentsRect().width();
            const QString shown = label->text();
            QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(where));
            if (metrics.horizontalAdvance(full) <= room) {
                QCOMPARE(shown, full);
                continue;
            }
            ++cut;
            QVERIFY2(shown.endsWith(QStringLiteral("…")) && full.startsWith(shown.chopped(1)),
                     qPrintable(where));
            QCOMPARE(label->toolTip(), full);
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(label, &help);
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), full);
            QToolTip::hideText();
        }
        for (const QString& text : texts)
            QVERIFY2(std::any_of(seen.begin(), seen.end(),
                                 [&](const QString& full) { return full.contains(text); }),
                     qPrintable(page + QStringLiteral(": not shown: ") + text));
        if (cutSomewhere)
            QVERIFY2(cut > 0, qPrintable(page + QStringLiteral(": nothing cut")));
    }

    void redetect() {
        auto* panel = frame->shown(QStringLiteral("deviceListPanel"));
        QVERIFY(panel);
        QVERIFY(frame->press(QStringLiteral("再検出"), panel));
        QVERIFY(frame->drive([&] {
            return frame->pressable(QStringLiteral("再検出"), panel) &&
                   frame->scope().cam().state().discovered.size() == 3;
        }));
    }

    void typeAddress() {
        QVERIFY(frame->press(QStringLiteral("IP を手動入力")));
        auto* field = frame->shown<QLineEdit>(QStringLiteral("ipField"));
        QVERIFY(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typedAddress);
        QVERIFY(frame->press(QStringLiteral("接続")));
        QVERIFY(frame->drive([&] { return frame->shown(QStringLiteral("connectedHome")); }));
    }

    void openSettings() {
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QVERIFY(frame->drive([&] {
            return frame->top()->objectName() == "settingsScreen" &&
                   !frame->shown(QStringLiteral("syncBusyLine"));
        }));
    }

    void openUpdatePage() {
        QVERIFY(frame->press(QStringLiteral("ファームウェア更新 (OTA)")));
        auto* screen = qobject_cast<OtaScreen*>(frame->top());
        QVERIFY(screen);
        QSignalSpy attached(screen, &OtaScreen::attachEnded);
        QVERIFY(frame->drive([&] { return attached.count() == 1; }));
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->clock.setUnixSeconds(1'750'000'000);
        frame->lab.sntpServers = {};
        dnsSd = std::make_unique<SimDnsSd>();
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        frame->lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());
    }

    void cleanup() {
        QToolTip::hideText();
        frame.reset();
        dnsSd.reset();
    }

    void everyControlStaysInTheWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("subject");
        for (const int width : {1920, 1280, 800, 500})
            for (const char* subject :
                 {"stored names", "a device id without a MAC", "a typed address"})
                QTest::addRow("%d, %s", width, subject) << width << QString::fromLatin1(subject);
    }
    void everyControlStaysInTheWindow() {
        QFETCH(int, width);
        QFETCH(QString, subject);

        CamSim& first = frame->addCamera();
        first.setMac(QStringLiteral("AA:BB:CC:00:00:0A"));
        first.setDeviceId(idOfFirst);
        CamSim& second = frame->addCamera();
        second.setMac(QStringLiteral("AA:BB:CC:00:00:0B"));
        second.setDeviceId(idOfSecond);
        CamSim& third = frame->addCamera();
        third.setMac(QStringLiteral("AA:BB:CC:00:00:0C"));
        third.setDeviceId(idOfThird);
        dnsSd->addService(dnsServiceOf(first, QStringLiteral("ORV Cam A")));
        dnsSd->addService(dnsServiceOf(second, QStringLiteral("ORV Cam B")));
        dnsSd->addService(dnsServiceOf(third, QStringLiteral("ORV Cam C")));
        if (subject == "a device id without a MAC")
            first.status().erase("mac_address");
        QVERIFY(frame->start({width, 720}));

        QStringList home;
        QStringList settings;
        QStringList update;
        if (subject == "a typed address") {
            typeAddress();
            // The settings page shows no address of its own.
            home = update = {typedAddress};
        } else if (subject == "a device id without a MAC") {
            QVERIFY(frame->connectUsb());
            home = settings = update = {idOfFirst};
        } else {
            // The selected camera under a name in Japanese, the second under one in Latin letters
            // without a blank, the third, unnamed, under its device id.
            DevicePrefs& names = frame->scope().devicePrefs();
            names.setName(QStringLiteral("AA:BB:CC:00:00:0A"), japaneseName, idOfFirst);
            names.setName(QStringLiteral("AA:BB:CC:00:00:0B"), latinName, idOfSecond);
            QVERIFY(frame->connectUsb());
            redetect();
            home = {japaneseName, latinName, idOfThird};
            update = {idOfFirst};
        }
        checkFits(QStringLiteral("connected home"), home, subject == "stored names");
        if (QTest::currentTestFailed())
            return;
        openSettings();
        checkFits(QStringLiteral("settings page"), settings, false);
        if (QTest::currentTestFailed())
            return;
        openUpdatePage();
        checkFits(QStringLiteral("update page"), update, false);
    }
};

ORV_TEST_MAIN(TestLongNames)
#include "tst_long_names.moc"
