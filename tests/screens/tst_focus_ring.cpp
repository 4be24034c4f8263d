/*
 * Checks that each Tab stop on each screen, in the light and the dark theme, is a visible control
 * whose picture changes enough when it takes the focus. Each data row drives the frame from a
 * fresh start to one screen, switches the theme and lets the switch finish. It then presses Tab
 * until the focus comes back to the first stop, grabbing each stop with and without the focus and
 * comparing the two pictures with changeBetween. Faults are gathered and reported together per
 * row, while one summary line per row goes into a table that cleanupTestCase prints after the last
 * row.
 */
#include "contrast.h"
#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "sim_dns_sd.h"
#include "sim_live_stream.h"
#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/page_fade.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace orv;
using namespace std::chrono_literals;

namespace {

using test::contrast;

// How a control's picture changes when it takes the focus: the contrast between each pixel
// focused and the same pixel unfocused, and the contrast reached over a length of half the
// control's outline (one pixel wide), the strongest changes first.
struct FocusChange {
    // Pixels whose contrast between the two pictures is at least 3:1.
    int strong = 0;
    // Stays 1.0, the contrast of a pixel with itself, when the pictures have fewer pixels than the
    // length asked for.
    double overHalfOutline = 1.0;
};

// Only the area both images share is compared. For a 100x30 control with halfOutline 130, the 3000
// ratios are sorted and the 130th strongest becomes overHalfOutline: the contrast that at least
// 130 pixels reach.
FocusChange changeBetween(const QImage& focused, const QImage& unfocused, int halfOutline) {
    FocusChange out;
    std::vector<double> changes;
    for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y)
        for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x) {
            const double ratio = contrast(focused.pixel(x, y), unfocused.pixel(x, y));
            // The comparison adds 1 for each pixel at or above 3:1 and 0 otherwise.
            out.strong += ratio >= 3.0;
            changes.push_back(ratio);
        }
    // Descending order puts the strongest changes first, so index halfOutline - 1 is the weakest
    // of the halfOutline strongest.
    std::sort(changes.begin(), changes.end(), std::greater<>());
    // Guards against a zero or negative length and against pictures smaller than that length.
    if (halfOutline > 0 && std::size_t(halfOutline) <= changes.size())
        out.overHalfOutline = changes[std::size_t(halfOutline) - 1];
    return out;
}

// Names a control in failure messages and picture names; `w` must not be null, as it is
// dereferenced.
QString nameOf(const QWidget* w) {
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(w->metaObject()->className(), w->accessibleName(), w->objectName());
}

} // namespace

// Every Tab stop of every screen of the program's frame (lab mode, the simulated camera and the
// fake cloud on loopback), reached by Tab through the window in both themes: each one is a
// control that can be seen, and it shows the focus by a ring that changes its picture by at
// least 3:1 over a length of at least half its outline.
class TestFocusRing : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    std::unique_ptr<sim::SimDnsSd> dnsSd;
    sim::SimLiveStream* live = nullptr;
    // Lives on the test object across all rows, gaining one line per row, since init and cleanup
    // reset only the frame, the DNS-SD server and the stream pointer.
    QStringList table;

    OrvcamApp* app() const { return &frame->app(); }
    QWidget* top() const { return frame->top(); }

    // Keys go to the program's window handle, so they travel the window's own focus chain;
    // settling lets the focus move and the repaint happen before the next step.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(app()->windowHandle(), k, modifiers);
        test::settle(5);
    }

    // The window's picture of `w`, with whatever it is drawn on.
    QImage shot(QWidget* w) const {
        // Grabbing from the window rather than the control keeps whatever lies beneath it, and
        // RGB32 makes both grabs compare pixel by pixel in one format.
        const QRect at(w->mapTo(app(), QPoint(0, 0)), w->size());
        return app()->grab(at).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // With ORVCAM_FOCUS_SHOTS naming a folder, each focused control's picture goes there, to be
    // looked at.
    static void keepPicture(const QImage& image, const QString& screen, bool dark, qsizetype stop,
                            const QWidget* w) {
        const QString folder = qEnvironmentVariable("ORVCAM_FOCUS_SHOTS");
        if (folder.isEmpty())
            return;
        // For example "settings", dark theme, stop 3, "settingsTile" gives
        // "settings-dark-03-settingsTile.png".
        QString name =
            QStringLiteral("%1-%2-%3-%4.png")
                .arg(screen, dark ? "dark" : "light")
                .arg(stop, 2, 10, QLatin1Char('0'))
                .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                               : w->objectName());
        // Runs of other characters become one underscore, so "connected home, live" turns into
        // "connected_home_live".
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]+")), QStringLiteral("_"));
        image.scaled(image.size() * 2).save(QDir(folder).filePath(name));
    }

    void connectUsb() {
        QVERIFY(frame->connectUsb());
        test::settle(10);
    }

    // Live plays in the panel: its "停止" and "フルスクリーン" show.
    void playLive() {
        QAbstractButton* start = frame->pressable(QStringLiteral("ライブ"));
        QVERIFY(start);
        start->click();
        QVERIFY(frame->drive([&] { return frame->pressable(QStringLiteral("停止")) != nullptr; }));
        QTRY_VERIFY(live->hasClient());
        live->pushFrames(2);
        test::settle(20);
        QVERIFY(frame->pressable(QStringLiteral("フルスクリーン")));
    }

    void openSettings() {
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        auto* badge = top()->findChild<QLabel*>(QStringLiteral("updateBadge"));
        QVERIFY(badge);
        // Waits until the badge shows, so that the settings page has its final controls before Tab
        // walks it.
        QVERIFY(frame->drive([&] { return badge->isVisibleTo(app()); }));
        test::settle(10);
    }

private slots:
    void init() {
        frame = std::make_unique<test::RealFrame>();
        frame->fakeDesktop = true;
        frame->lab.sntpServers = {};
        frame->clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        dnsSd = std::make_unique<sim::SimDnsSd>();
        QVERIFY(dnsSd->start(QHostAddress::LocalHost));
        frame->lab.mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(dnsSd->port());
        // The USB-C link's camera, and two more on the LAN for the device list's entries and
        // their pencils.
        for (const char* name : {"ORV Cam A", "ORV Cam B", "ORV Cam C"})
            dnsSd->addService(sim::dnsServiceOf(frame->addCamera(), QString::fromLatin1(name)));
        live = &frame->addLiveStream();
        frame->startCloud();
        frame->offerRelease(QStringLiteral("2.0.0"), QByteArray(4096, '\x5a'));
        QVERIFY(frame->start({1280, 2000}));
        QVERIFY(QTest::qWaitForWindowActive(app()));
        // Moves fake time past the page fade, so the first pictures are not of a half-faded page.
        frame->clock.advance(PageFade::duration);
        test::settle(10);
    }

    void cleanup() {
        live = nullptr;
        frame.reset();
        dnsSd.reset();
    }

    void cleanupTestCase() {
        qInfo().noquote() << "\nscreen x theme: Tab stops, worst ring (pixels changed by 3:1 / "
                             "half the outline), worst ring contrast over half the outline\n" +
                                 table.join(QLatin1Char('\n'));
    }

    void everyTabStopShowsItsFocus_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        // Seven screens times two themes make fourteen rows; "offline home" needs no step of its
        // own and is tabbed as the program starts.
        for (const char* screen : {"offline home", "setup wizard", "connected home, live",
                                   "full screen", "device list", "settings", "update page"})
            for (bool dark : {false, true})
                QTest::addRow("%s, %s", screen, dark ? "dark" : "light")
                    << QString::fromLatin1(screen) << dark;
    }
    void everyTabStopShowsItsFocus() {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        if (screen == "setup wizard") {
            QVERIFY(frame->press(QStringLiteral("初めての設定 (Setup Wizard)")));
            QVERIFY(frame->drive([&] { return top()->objectName() == "setupScreen"; }));
        } else if (screen == "connected home, live") {
            connectUsb();
            playLive();
        } else if (screen == "full screen") {
            connectUsb();
            playLive();
            frame->pressable(QStringLiteral("フルスクリーン"))->click();
            QVERIFY(
                frame->drive([&] { return frame->shown("fullscreenLiveView") != nullptr; }, 0s));
            live->pushFrames(2);
            test::settle(20);
        } else if (screen == "device list") {
            connectUsb();
            auto* panel = frame->shown(QStringLiteral("deviceListPanel"));
            QVERIFY(panel);
            QVERIFY(frame->press(QStringLiteral("再検出"), panel));
            // Discovery may take up to two minutes of fake time before an entry with its pencil
            // ("entryEdit") appears.
            QVERIFY(frame->drive(
                [&] {
                    return frame->pressable(QStringLiteral("再検出"), panel) &&
                           frame->shown(QStringLiteral("entryEdit"), panel) != nullptr;
                },
                std::chrono::minutes(2)));
        } else if (screen == "settings") {
            connectUsb();
            openSettings();
        } else if (screen == "update page") {
            connectUsb();
            openSettings();
            QVERIFY(frame->press(QStringLiteral("ファームウェア更新 (OTA)")));
            auto* page = qobject_cast<OtaScreen*>(top());
            QVERIFY(page);
            QSignalSpy attached(page, &OtaScreen::attachEnded);
            QVERIFY(frame->drive([&] { return attached.count() == 1; }));
        }
        app()->setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        // The animation's whole duration passes, so the grabs see the theme's final colours.
        frame->clock.advance(ThemeAnimator::switchDuration);
        test::settle(10);

        QStringList faults;
        QList<QWidget*> stops;
        // Large starting values let the first stop set both minimums; with no visible stop they
        // stay at 1e9 in the table.
        double worstShare = 1e9;
        double worstRing = 1e9;
        // At most 200 presses, so a Tab order that never returns to its first stop still ends.
        for (int i = 0; i < 200; ++i) {
            key(Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            QVERIFY2(w, "Tab left no control with the focus");
            // Reaching the first stop again closes the cycle.
            if (!stops.isEmpty() && w == stops.first())
                break;
            QVERIFY2(!stops.contains(w), qPrintable(nameOf(w) + " is reached twice in a cycle"));
            stops.append(w);
            // An invisible or fully covered stop is a fault and has no picture to compare.
            if (!w->isVisibleTo(app()) || w->visibleRegion().isEmpty()) {
                faults.append(nameOf(w) + QStringLiteral(": a Tab stop with nothing shown"));
                continue;
            }
            const QImage focused = shot(w);
            keepPicture(focused, screen, dark, stops.size(), w);
            // The unfocused picture is taken with the focus cleared; setting it back by
            // TabFocusReason makes the next Tab continue from this control, as the QCOMPARE
            // checks.
            w->clearFocus();
            test::settle(5);
            const QImage unfocused = shot(w);
            w->setFocus(Qt::TabFocusReason);
            test::settle(5);
            QCOMPARE(QApplication::focusWidget(), w);

            // Width plus height is half the outline: a 100x30 button needs 130 pixels changing by
            // 3:1.
            const int needed = w->width() + w->height();
            const FocusChange change = changeBetween(focused, unfocused, needed);
            // A share below 1.00 means that some stop changed fewer pixels than its half outline.
            worstShare = std::min(worstShare, double(change.strong) / needed);
            worstRing = std::min(worstRing, change.overHalfOutline);
            // Only the count of strong pixels decides a fault; the contrast over half the outline
            // is reported, not checked.
            if (change.strong < needed)
                faults.append(QStringLiteral("%1: %2 pixels change by 3:1 with the focus, %3 "
                                             "wanted (%4:1 over half its outline)")
                                  .arg(nameOf(w))
                                  .arg(change.strong)
                                  .arg(needed)
                                  .arg(change.overHalfOutline, 0, 'f', 2));
        }
        table.append(QStringLiteral("%1 | %2 | %3 | %4 | %5")
                         .arg(screen, -20)
                         .arg(dark ? "dark " : "light")
                         .arg(stops.size())
                         .arg(worstShare, 0, 'f', 2)
                         .arg(worstRing, 0, 'f', 2));
        // The full screen has its exit control alone.
        QVERIFY(stops.size() > (screen == "full screen" ? 0 : 1));
        // Every fault of the row is shown at once instead of stopping at the first.
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

ORV_TEST_MAIN(TestFocusRing)
#include "tst_focus_ring.moc"
