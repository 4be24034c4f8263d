/*
 * Drives the engine through ViewController, with a project that points at the test module's
 * directory. It checks several things: the module's entry receives the configured arguments and
 * shows them in its root label; app plugins register in a fixed order; the next-frame callback
 * fires only once; the root widget goes away with the controller. It also checks the exact lines
 * printed to standard error on failure. For those, StderrCapture redirects descriptor 2 into a
 * temporary file while it lives, and restores it before the text is read.
 */
#include "orv/engine/view_controller.h"
#include "orv/plugins/app_plugin_table.h"
#include "qt_engine.h"
#include "test_main.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace orv;

namespace {

// Collects what is written on standard error while it lives.
class StderrCapture {
public:
    StderrCapture() {
        // Flushes first so that text buffered earlier still goes to the real stream. It then keeps
        // a duplicate of descriptor 2 so the stream can be put back later.
        std::fflush(stderr);
        file_.open();
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        // Restores first so that everything written has reached the file before it is read back
        // from its start.
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        // Marking the descriptor as restored makes a second call do nothing, so text() followed by
        // the destructor restores descriptor 2 only once.
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

EngineProject testProject(std::vector<std::string> arguments = {}) {
    // The module directory comes from the ORV_TEST_MODULE_DIR macro and is converted to the wide
    // string that EngineProject takes.
    EngineProject project(QStringLiteral(ORV_TEST_MODULE_DIR).toStdWString());
    project.SetEntrypointArguments(std::move(arguments));
    return project;
}

QtEngine* qtEngine(const ViewController& controller) {
    // Downcasts to reach the accessors that only QtEngine has, frames() and registered_plugins().
    return static_cast<QtEngine*>(controller.engine());
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void runsTheModuleEntryWithTheArguments_data();
    void runsTheModuleEntryWithTheArguments();
    void appPluginsRegisterInTheProgramsOrder();
    void nextFrameCallbackFiresOnceAlsoWhenTheFrameCameFirst();
    void nextFrameCallbackArmedBeforeTheFirstFrame();
    void destroyingTheControllerTakesTheRootWidget();
    void failureLines();
};

void TestEngine::runsTheModuleEntryWithTheArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown");
    // The label reads argc, a colon and the arguments joined by '|'. With no arguments this gives
    // "0:", and an empty first argument leaves nothing between the colon and the bar.
    QTest::newRow("none") << QStringList{} << QStringLiteral("0:");
    QTest::newRow("two in order") << QStringList{"a", "b"} << QStringLiteral("2:a|b");
    QTest::newRow("empty and UTF-8") << QStringList{"", "カメラ"} << QStringLiteral("2:|カメラ");
}

void TestEngine::runsTheModuleEntryWithTheArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    std::vector<std::string> entry;
    for (const QString& argument : arguments)
        entry.push_back(argument.toStdString());
    ViewController controller(320, 200, testProject(entry));
    QVERIFY(controller.engine() != nullptr);
    QVERIFY(controller.view() != nullptr);
    QVERIFY(controller.view()->GetNativeWindow() != 0);
    // The module's label is found by its object name under the widget of the view's native window.
    auto* root = QWidget::find(controller.view()->GetNativeWindow())
                     ->findChild<QLabel*>(QStringLiteral("testRoot"));
    QVERIFY(root != nullptr);
    QCOMPARE(root->text(), shown);
}

void TestEngine::appPluginsRegisterInTheProgramsOrder() {
    ViewController controller(320, 200, testProject());
    Engine* engine = controller.engine();
    RegisterAppPlugins(engine);
    const std::vector<std::string> expected = {
        "dns_sd",          "cloud_database", "cloud_auth", "cloud_core",   "secure_storage",
        "media_libraries", "video_output",   "share",      "url_launcher", "volume_control"};
    // The names must match the registration order exactly, one by one.
    QCOMPARE(qtEngine(controller)->registered_plugins(), expected);
    // The same name gives the same registrar.
    QCOMPARE(engine->GetRegistrarForPlugin("share"), engine->GetRegistrarForPlugin("share"));
}

void TestEngine::nextFrameCallbackFiresOnceAlsoWhenTheFrameCameFirst() {
    ViewController controller(320, 200, testProject());
    // Waits for the first frame, so the callback below is armed after a frame has already been
    // drawn.
    QTRY_COMPARE(qtEngine(controller)->frames(), 1);
    int calls = 0;
    controller.engine()->SetNextFrameCallback([&calls] { ++calls; });
    // Settling without a redraw shows that a frame which came before the callback was armed does
    // not fire it.
    test::settle();
    QCOMPARE(calls, 0);
    controller.ForceRedraw();
    QTRY_COMPARE(calls, 1);
    controller.ForceRedraw();
    // A second redraw reaches frame 3 without another call, which shows the callback fires only
    // once.
    QTRY_COMPARE(qtEngine(controller)->frames(), 3);
    QCOMPARE(calls, 1);
}

void TestEngine::nextFrameCallbackArmedBeforeTheFirstFrame() {
    ViewController controller(320, 200, testProject());
    int calls = 0;
    // Armed before any frame has been drawn.
    controller.engine()->SetNextFrameCallback([&calls] { ++calls; });
    controller.ForceRedraw();
    QTRY_COMPARE(calls, 1);
    // The forced redraw folded into the pending first frame.
    QCOMPARE(qtEngine(controller)->frames(), 1);
}

void TestEngine::destroyingTheControllerTakesTheRootWidget() {
    QPointer<QLabel> root;
    {
        ViewController controller(320, 200, testProject());
        root = QWidget::find(controller.view()->GetNativeWindow())
                   ->findChild<QLabel*>(QStringLiteral("testRoot"));
        QVERIFY(root);
    }
    // QPointer becomes null once the label is deleted, so this shows that destroying the
    // controller deleted the root widget.
    QVERIFY(!root);
    // A new engine may run once the old one is gone.
    ViewController again(320, 200, testProject());
    QVERIFY(again.engine() != nullptr);
}

void TestEngine::failureLines() {
    {
        StderrCapture capture;
        // A data path that does not exist leaves the controller with no engine and no view.
        // ForceRedraw on it must add nothing to the single failure line.
        ViewController controller(320, 200, EngineProject(L"/nonexistent/data"));
        QVERIFY(controller.engine() == nullptr);
        QVERIFY(controller.view() == nullptr);
        controller.ForceRedraw();
        QCOMPARE(capture.text(), QStringLiteral("Failed to create view controller.\n"));
    }
    {
        ViewController first(320, 200, testProject());
        StderrCapture capture;
        // While a first controller is alive a second one cannot start, and it prints the same
        // failure line.
        ViewController second(320, 200, testProject());
        QVERIFY(second.engine() == nullptr);
        QCOMPARE(capture.text(), QStringLiteral("Failed to create view controller.\n"));
    }
    {
        // This engine was never run, so asking it for a registrar gives null and prints one line.
        QtEngine idle;
        StderrCapture capture;
        QVERIFY(idle.GetRegistrarForPlugin("dns_sd") == nullptr);
        QCOMPARE(capture.text(),
                 QStringLiteral("Cannot get plugin registrar on an engine that isn't running; "
                                "call Run first.\n"));
    }
}

ORV_TEST_MAIN(TestEngine)
#include "tst_engine.moc"
