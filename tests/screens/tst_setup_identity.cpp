/*
 * Drives the program's real frame with one simulated camera from USB connection through the setup
 * wizard and back home. After each page change it checks that the window width is still the width
 * it started with. On the setup page it checks that each identity label carries the whole text as
 * its full text, accessible name and tool tip, and that the label is cut only when its font cannot
 * fit the text in its width.
 */
#include "real_frame.h"
#include "test_main.h"
#include "ui/elided_label.h"
#include "ui/page_fade.h"

#include <QHelpEvent>
#include <QTextDocumentFragment>
#include <QToolTip>

using namespace orv;

// The setup wizard opened over the connected home of a camera whose identity is as long as the
// camera makes it, in the program's real frame on a narrow window: each identity line is cut
// with "…" and whole in its tool tip, and the window keeps its width, also after "戻る".
class TestSetupIdentity : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;

private slots:
    // QToolTip is global, so a tip left visible by a failed row is hidden before the frame goes;
    // otherwise the next row's isVisible check could pass on a stale tip.
    void cleanup() {
        QToolTip::hideText();
        frame.reset();
    }

    void longIdentityIsCut_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("width");
        // 11 characters of prefix plus 53 make 64; the MAC below is likewise 18 plus 46, so each
        // long value is 64 characters.
        const QString longId = QStringLiteral("ORV-CAM-QX-") + QString(53, u'7');
        const QString longMac = QStringLiteral("AA:BB:CC:DD:EE:FF ") + QString(46, u'F');
        QTest::newRow("64-character device id, 500 px")
            << longId << QStringLiteral("AA:BB:CC:DD:EE:FF") << 500;
        QTest::newRow("64-character MAC, 500 px") << QStringLiteral("ORV-1") << longMac << 500;
        // Concatenation doubles both values to 128 characters, tried on the wider 800 px window.
        QTest::newRow("both, 800 px") << longId + longId << longMac + longMac << 800;
    }
    void longIdentityIsCut() {
        QFETCH(QString, deviceId);
        QFETCH(QString, mac);
        QFETCH(int, width);
        frame = std::make_unique<test::RealFrame>();
        sim::CamSim& cam = frame->addCamera();
        cam.setDeviceId(deviceId);
        cam.setMac(mac);
        QVERIFY(frame->start({width, 720}));
        QVERIFY(frame->connectUsb());
        QVERIFY(frame->drive([&] { return frame->shown(QStringLiteral("connectedHome")); }));
        // Width is pinned before the wizard opens, so any later change is caused by the wizard or
        // by leaving it.
        QCOMPARE(frame->app().width(), width);

        QVERIFY(frame->press(QStringLiteral("初めての設定 (Setup Wizard)")));
        QVERIFY(frame->drive([&] { return frame->top()->objectName() == "setupScreen"; }));
        // The fake clock is moved past the page fade and the event loop settles, so geometry is
        // read from the finished page, not mid-animation.
        frame->clock.advance(PageFade::duration);
        test::settle();
        QCOMPARE(frame->app().width(), width);

        const QList<std::pair<QString, QString>> lines = {
            {QStringLiteral("deviceIdLine"), QStringLiteral("Device ID: ") + deviceId},
            {QStringLiteral("macLine"), QStringLiteral("MAC: ") + mac}};
        for (const auto& [name, full] : lines) {
            auto* line = frame->shown<ElidedLabel>(name, frame->top());
            QVERIFY2(line, qPrintable(name));
            QCOMPARE(line->fullText(), full);
            QCOMPARE(line->accessibleName(), full);
            QCOMPARE(line->toolTip(), full);
            // Within the window, and cut exactly when the whole text does not fit.
            const QRect box(line->mapTo(&frame->app(), QPoint(0, 0)), line->size());
            QVERIFY2(frame->app().rect().contains(box), qPrintable(name));
            // Measured with the label's own font and current width; this choice decides between an
            // exact-text check and the elision checks below.
            const bool fits = line->fontMetrics().horizontalAdvance(full) <= line->width();
            if (fits) {
                QCOMPARE(line->text(), full);
                continue;
            }
            QVERIFY2(line->text().endsWith(QStringLiteral("…")), qPrintable(line->text()));
            // Dropping the trailing "…" leaves the kept part, which must be a prefix of the full
            // text, so the cut is at the end.
            QVERIFY(full.startsWith(line->text().chopped(1)));
            // A synthetic ToolTip help event at (2, 2) inside the label stands in for hovering;
            // the tip text is passed through fromHtml because it may be rich text.
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(line, &help);
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), full);
            QToolTip::hideText();
        }

        QVERIFY(frame->press(QStringLiteral("戻る")));
        QVERIFY(frame->drive([&] { return frame->top()->objectName() == "homeScreen"; }));
        test::settle();
        QCOMPARE(frame->app().width(), width);
    }
};

ORV_TEST_MAIN(TestSetupIdentity)
#include "tst_setup_identity.moc"
