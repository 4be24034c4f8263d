// The Linux program as a person runs it: a process of its own on a virtual display, in lab mode,
// against a simulated camera on loopback. ORV_LAUNCHER names another copy of the program to run,
// an installed one.
#include "cam_sim.h"
#include "orv/plugins/app_plugin_table.h"
#include "services/sntp_responder.h"
#include "sim_events.h"
#include "sim_fixture.h"
#include "test_main.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

using namespace orv;
using namespace orv::sim;

namespace {

bool waitFor(const std::function<bool()>& done, int boundMs) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < boundMs)
        test::settle(20);
    return done();
}

// Runs a helper to its end while the simulated camera of this process keeps answering; its
// output, or none when it failed or did not end in time.
std::optional<QString> runTool(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, int boundMs = 20000) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!waitFor([&] { return tool.state() == QProcess::NotRunning; }, boundMs)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Asks the window to close as a window manager does when its close button is pressed.
bool askToClose(const QByteArray& display, xcb_window_t window) {
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    };
    const bool connected = xcb_connection_has_error(connection) == 0;
    if (connected) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // A busy server that sees this connection hang up before it read the request drops it
        // unsent; a reply to a later request means the close went out.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    return connected;
}

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT

    QProcess display;
    QByteArray displayName;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<SimEvents> events;
    std::unique_ptr<CamSim> cam;
    std::unique_ptr<test::SntpResponder> timeServer;

    QProcessEnvironment toolEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(displayName));
        return environment;
    }

    // The program in lab mode against this process's camera, time server and data folder.
    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment environment = toolEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("orv.engine.plugins.debug=true"));
        environment.insert(QStringLiteral("ORVCAM_LAB"), QStringLiteral("1"));
        environment.insert(QStringLiteral("ORVCAM_USB_HOST"), cam->host());
        environment.insert(QStringLiteral("ORVCAM_CAMERA_PORT"), QString::number(cam->port()));
        environment.insert(QStringLiteral("ORVCAM_SNTP_SERVERS"), timeServer->name());
        environment.insert(QStringLiteral("ORVCAM_MDNS_TARGET"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("ORVCAM_DATA_DIR"), dataDir->path());
        environment.insert(QStringLiteral("ORVCAM_SECURE_STORE"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":handle_abort=1"));
        return environment;
    }

    // Starts the program and waits for its window, which then gets the keyboard; the window's
    // id, or none when it never showed.
    std::optional<QString> startProgram(QProcess& program) {
        // A first run each time: nothing remembered from the program before.
        dataDir = std::make_unique<QTemporaryDir>();
        program.setProcessEnvironment(programEnvironment());
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.start(qEnvironmentVariable("ORV_LAUNCHER", QStringLiteral(ORV_LAUNCHER)), {});
        if (!program.waitForStarted())
            return std::nullopt;
        // The window is mapped on the module's first frame: the splash.
        const std::optional<QString> window = runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^orv_cam_qx_live$")},
            toolEnvironment());
        if (!window || window->isEmpty() ||
            !runTool(QStringLiteral("xdotool"),
                     {QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window},
                     toolEnvironment()))
            return std::nullopt;
        return window;
    }

    // Keys typed on the display, to the window that has the keyboard, as a person types them.
    bool type(const QStringList& keys) const {
        return runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys,
                       toolEnvironment())
            .has_value();
    }

    // Presses "USB-C で接続", the first control of the offline home's focus chain, until the
    // camera is asked; the splash has no control, so the keys do nothing until the home is there.
    bool connectOverUsb() const {
        const qsizetype before = cam->requests().size();
        return waitFor(
            [&] {
                if (cam->requests().size() > before)
                    return true;
                type({QStringLiteral("Tab"), QStringLiteral("space")});
                return waitFor([&] { return cam->requests().size() > before; }, 500);
            },
            30000);
    }

    // The camera's event stream is open from the end of the connect-time set-up until the
    // camera is dropped, which leaving the connected home does.
    bool connected() const { return events->openStreams() > 0; }

    // Closes the window as a window manager does and waits for the program's end; its error
    // output, or none (the output printed) when it did not end with 0.
    std::optional<QString> closeProgram(QProcess& program, const QString& window) {
        // One close, as one press of the window's close button.
        const bool ended = askToClose(displayName, window.toUInt()) &&
                           waitFor([&] { return program.state() == QProcess::NotRunning; }, 30000);
        if (!ended) {
            // Where it hangs: the sanitizer prints the main thread's stack on an abort.
            ::kill(static_cast<pid_t>(program.processId()), SIGABRT);
            if (!waitFor([&] { return program.state() == QProcess::NotRunning; }, 10000))
                program.kill();
            program.waitForFinished();
        }
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        const bool clean =
            ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        if (clean)
            return errors;
        std::fputs(qPrintable(errors), stderr);
        if (!ended)
            qWarning("the program went on after its window was closed");
        else
            qWarning("exit code %d", program.exitCode());
        return std::nullopt;
    }

private slots:
    void initTestCase() {
        // A display of its own, numbered by the server, so that parallel runs never meet.
        display.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("1400x860x24")});
        QVERIFY(display.waitForStarted());
        QVERIFY(waitFor([&] { return display.canReadLine(); }, 20000));
        displayName = ":" + display.readLine().trimmed();

        cam = test::startCamSim();
        events = std::make_unique<SimEvents>(*cam);
        timeServer = std::make_unique<test::SntpResponder>(test::SntpResponder::Mode::good,
                                                           QDateTime::currentMSecsSinceEpoch());
    }

    void cleanupTestCase() {
        display.terminate();
        display.waitForFinished();
    }

    void registersThePluginsInOrderShowsTheHomeAndEndsWithZeroWhenClosed() {
        QProcess program;
        const std::optional<QString> window = startProgram(program);
        QVERIFY2(window, "no window was shown");
        const qsizetype before = cam->requests().size();
        QVERIFY2(connectOverUsb(), "the home's USB-C connect never reached the camera");
        QVERIFY(waitFor([&] { return !cam->requestsTo("/events").isEmpty(); }, 20000));
        QCOMPARE(cam->requestLines().at(before), "GET /status");

        const std::optional<QString> errors = closeProgram(program, *window);
        QVERIFY2(errors, "the program did not end with 0 when its window was closed");
        QStringList registered;
        const QString mark = QStringLiteral("[Engine] plug-in registered: ");
        for (const QString& line : errors->split(u'\n')) {
            if (const qsizetype at = line.indexOf(mark); at >= 0)
                registered.append(line.mid(at + mark.size()));
        }
        QStringList table;
        for (const AppPlugin& plugin : kAppPlugins)
            table.append(QString::fromUtf8(plugin.name));
        QCOMPARE(registered, table);
    }

    // Escape leaves the connected home at once, sent to the window through the display with no
    // click first: after "USB-C で接続", whose button goes with the offline page, and after the
    // manual address dialog closed by connecting.
    void escapeOnTheWindowLeavesTheConnectedHome() {
        QProcess program;
        const std::optional<QString> window = startProgram(program);
        QVERIFY2(window, "no window was shown");
        QVERIFY2(connectOverUsb(), "the home's USB-C connect never reached the camera");
        QVERIFY(waitFor([&] { return connected(); }, 20000));
        QVERIFY(type({QStringLiteral("Escape")}));
        QVERIFY2(waitFor([&] { return !connected(); }, 10000),
                 "Escape after the USB-C connect left the camera connected");

        // "IP を手動入力" is the fourth control of the offline home; its dialog's field has the
        // focus, then come "キャンセル" and "接続".
        QVERIFY(type({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                      QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("ctrl+a")}));
        QVERIFY(runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), cam->host()},
            toolEnvironment()));
        QVERIFY(type({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}));
        QVERIFY2(waitFor([&] { return connected(); }, 20000), "the typed address did not connect");
        QVERIFY(type({QStringLiteral("Escape")}));
        QVERIFY2(waitFor([&] { return !connected(); }, 10000),
                 "Escape after the address dialog left the camera connected");

        // The offline home is what is shown: its USB-C button connects again.
        QVERIFY2(connectOverUsb(), "the offline home did not come back");
        QVERIFY(waitFor([&] { return connected(); }, 20000));
        QVERIFY2(closeProgram(program, *window),
                 "the program did not end with 0 when its window was closed");
    }
};

ORV_TEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
