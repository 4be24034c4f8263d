// The desktop's colour scheme as the settings portal publishes it, read from a portal of the
// test's own on a private session bus (never the machine's).
#include "platform/system_theme.h"
#include "private_bus.h"
#include "test_main.h"
#include "ui/app_theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QWidget>

using namespace orv;
using namespace std::chrono_literals;

namespace {

// The portal's well-known name, owned by the test's "portal" connection in startPortal.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
// Namespace and key of the colour-scheme setting, the first two arguments of each SettingChanged
// signal the tests send.
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// Wraps a value in QDBusVariant so it is marshalled as a D-Bus variant rather than as its inner
// type.
QVariant variant(const QVariant& inner) {
    return QVariant::fromValue(QDBusVariant(inner));
}

// A settings portal that answers the colour scheme with whatever the test puts in `value`;
// older portals know `Read` only, and a held answer waits until the test releases it.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : bus_(bus) {}

    // The answer to give; across the test rows, uint 1 ends dark, uint 2 light, and 0 leaves the
    // GTK theme to decide.
    QVariant value = QVariant(uint(0));
    // When false, ReadOne gets UnknownMethod and the reader has to ask with Read instead.
    bool hasReadOne = true;
    bool holdAnswers = false;
    // Counts every call on the Settings interface, refused ones included, so a positive count only
    // says a question arrived.
    int calls = 0;

    QString introspect(const QString&) const override { return QString(); }

    // Refusals are sent at once on the incoming connection and never held; only Read and ReadOne
    // answers go through `held_`.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != settingsInterface)
            return false;
        ++calls;
        const bool readOne = message.member() == QStringLiteral("ReadOne");
        // Refused: ReadOne when the portal lacks it, and any member other than ReadOne or Read.
        if ((readOne && !hasReadOne) || (!readOne && message.member() != QStringLiteral("Read"))) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                     QStringLiteral("no such method")));
            return true;
        }
        // Keeps whether the call was ReadOne, since the two methods' replies nest the value
        // differently.
        held_.append({message, readOne});
        if (!holdAnswers)
            release();
        return true;
    }

    // ReadOne gets the value in one variant and Read in a variant inside a variant: with value
    // uint 1, ReadOne answers v(u 1) and Read v(v(u 1)).
    void release() {
        for (const Held& call : std::exchange(held_, {}))
            bus_.send(
                call.message.createReply(call.readOne ? variant(value) : variant(variant(value))));
    }

    // Sends SettingChanged with the arguments exactly as given, so tests can also send ones with
    // too few or wrongly typed arguments.
    void signalChange(const QList<QVariant>& args) {
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                         QStringLiteral("SettingChanged"));
        signal.setArguments(args);
        bus_.send(signal);
    }

private:
    struct Held {
        QDBusMessage message;
        bool readOne;
    };
    QDBusConnection bus_;
    QList<Held> held_;
};

// The palette's Window colour, compared with AppTheme's palettes to see which theme the widget
// shows.
QColor windowOf(const QWidget& widget) {
    return widget.palette().color(QPalette::Window);
}

} // namespace

class TestSystemTheme : public QObject {
    Q_OBJECT

    test::PrivateBus bus;
    // Null unless the test called startPortal; cleanup skips unregistering otherwise.
    std::unique_ptr<FakePortal> portal;

    QDBusConnection portalBus() { return QDBusConnection(QStringLiteral("portal")); }

    void startPortal() {
        portal = std::make_unique<FakePortal>(portalBus());
        QVERIFY(portalBus().registerVirtualObject(portalPath, portal.get()));
        QVERIFY(portalBus().registerService(portalService));
    }

    // The reader's first question has had its answer.
    void waitForAnswer() {
        // calls > 0 only shows the question arrived; the extra 50 ms gives its reply time to reach
        // the reader.
        QVERIFY(test::settleUnless(3000, [this] { return portal->calls > 0; }));
        test::settle(50);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void thePortalSwitchesARunningProgram_data();
    void thePortalSwitchesARunningProgram();
    void withoutAPreferenceTheGtkThemeSays_data();
    void withoutAPreferenceTheGtkThemeSays();
    void anAnswerOlderThanAChangeIsDropped();
    void otherSettingsAndMalformedChangesDoNotSwitch();
};

// Besides the program's session bus, a second "portal" connection to the same private bus carries
// the fake portal.
void TestSystemTheme::initTestCase() {
    QString why;
    const QByteArray address = bus.start(&why).toUtf8();
    QVERIFY2(!address.isEmpty(), qPrintable(why));
    // Before the program's first look at the session bus, so that it only ever sees this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("portal"))
                .isConnected());
}

void TestSystemTheme::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    bus.stop();
}

// Each test and data row starts with GTK_THEME unset, so a row's theme or the machine's own value
// cannot decide another row.
void TestSystemTheme::init() {
    qunsetenv("GTK_THEME");
}

void TestSystemTheme::cleanup() {
    if (!portal)
        return;
    portalBus().unregisterService(portalService);
    portalBus().unregisterObject(portalPath);
    portal.reset();
}

void TestSystemTheme::thePortalSwitchesARunningProgram_data() {
    QTest::addColumn<bool>("hasReadOne");
    QTest::addColumn<uint>("first");
    QTest::addColumn<uint>("then");
    QTest::newRow("dark, then light") << true << 1u << 2u;
    QTest::newRow("a portal with Read only: dark, then light") << false << 1u << 2u;
    QTest::newRow("light, then dark") << true << 2u << 1u;
}

void TestSystemTheme::thePortalSwitchesARunningProgram() {
    QFETCH(bool, hasReadOne);
    QFETCH(uint, first);
    QFETCH(uint, then);
    startPortal();
    portal->hasReadOne = hasReadOne;
    portal->value = QVariant(first);
    // The program has been showing the light theme when the answer arrives.
    if (first == 2u)
        qputenv("GTK_THEME", "Adwaita:dark");

    test::FakeClock clock;
    QWidget window;
    // The animator follows the desktop before the portal has answered, so the first answer
    // switches a program already on screen.
    const std::unique_ptr<SystemTheme> desktop = readSystemTheme();
    ThemeAnimator theme(clock, &window, desktop.get());
    theme.apply(AppThemeMode::system);
    QSignalSpy changes(desktop.get(), &SystemTheme::changed);
    const bool firstDark = first == 1u;
    // Before any answer the GTK theme decides: unset for first 1, giving light, and Adwaita:dark
    // for first 2, giving dark.
    QCOMPARE(theme.isDark(), !firstDark);

    // This first `changed` is the answer to the reader's initial question.
    QVERIFY(changes.wait(3000));
    QCOMPARE(desktop->prefersDark(), firstDark);
    // The switch is animated, so the clock runs its full duration before the colour is compared.
    clock.advance(ThemeAnimator::switchDuration);
    QCOMPARE(windowOf(window),
             (firstDark ? AppTheme::dark() : AppTheme::light()).color(QPalette::Window));

    // The running program now hears the opposite scheme through SettingChanged rather than an
    // answer.
    portal->signalChange({appearance, colorScheme, variant(QVariant(then))});
    QVERIFY(changes.wait(3000));
    QCOMPARE(desktop->prefersDark(), !firstDark);
    clock.advance(ThemeAnimator::switchDuration);
    QCOMPARE(windowOf(window),
             (firstDark ? AppTheme::light() : AppTheme::dark()).color(QPalette::Window));

    // A fixed choice of the user's stays whatever the desktop says next.
    theme.apply(AppThemeMode::dark);
    clock.advance(ThemeAnimator::switchDuration);
    portal->signalChange({appearance, colorScheme, variant(QVariant(2u))});
    // Waits at most 500 ms for the desktop to say light and does not check the outcome; only the
    // theme shown afterwards is checked.
    test::settleUnless(500, [&] { return !desktop->prefersDark(); });
    clock.advance(ThemeAnimator::switchDuration);
    QVERIFY(theme.isDark());
    QCOMPARE(windowOf(window), AppTheme::dark().color(QPalette::Window));
}

// Rows cover no portal, no preference (0), an unknown value (7), a string and a signed number
// instead of a uint, and light beating a dark GTK theme; only the GTK theme's dark marking decides
// when the portal gives no usable scheme.
void TestSystemTheme::withoutAPreferenceTheGtkThemeSays_data() {
    QTest::addColumn<bool>("portalThere");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QByteArray>("gtkTheme");
    QTest::addColumn<bool>("dark");
    QTest::newRow("no portal, dark GTK theme")
        << false << QVariant() << QByteArray("Adwaita:dark") << true;
    QTest::newRow("no portal, dark-named GTK theme")
        << false << QVariant() << QByteArray("Arc-Dark") << true;
    QTest::newRow("no portal, no GTK theme") << false << QVariant() << QByteArray() << false;
    QTest::newRow("no preference, dark GTK theme")
        << true << QVariant(0u) << QByteArray("Adwaita:dark") << true;
    QTest::newRow("no preference, light GTK theme")
        << true << QVariant(0u) << QByteArray("Adwaita") << false;
    QTest::newRow("an unknown value") << true << QVariant(7u) << QByteArray("Adwaita:dark") << true;
    QTest::newRow("a text for the number")
        << true << QVariant(QStringLiteral("1")) << QByteArray() << false;
    QTest::newRow("a signed number") << true << QVariant(1) << QByteArray() << false;
    QTest::newRow("the portal's light beats the GTK theme")
        << true << QVariant(2u) << QByteArray("Adwaita:dark") << false;
}

// Without a portal there is no call to wait for, so a plain 100 ms settle stands in for the
// answer.
void TestSystemTheme::withoutAPreferenceTheGtkThemeSays() {
    QFETCH(bool, portalThere);
    QFETCH(QVariant, answer);
    QFETCH(QByteArray, gtkTheme);
    QFETCH(bool, dark);
    if (!gtkTheme.isEmpty())
        qputenv("GTK_THEME", gtkTheme);
    if (portalThere) {
        startPortal();
        portal->value = answer;
    }
    const std::unique_ptr<SystemTheme> desktop = readSystemTheme();
    if (portalThere)
        waitForAnswer();
    else
        test::settle(100);
    QCOMPARE(desktop->prefersDark(), dark);

    // The animator is made after the answer, and its window already shows the final colours
    // without the clock being advanced.
    test::FakeClock clock;
    QWidget window;
    ThemeAnimator theme(clock, &window, desktop.get());
    theme.apply(AppThemeMode::system);
    QCOMPARE(windowOf(window),
             (dark ? AppTheme::dark() : AppTheme::light()).color(QPalette::Window));
}

// The reader's first question is held, a change arrives, and the older answer must then not undo
// it.
void TestSystemTheme::anAnswerOlderThanAChangeIsDropped() {
    startPortal();
    portal->holdAnswers = true;
    portal->value = QVariant(2u);
    const std::unique_ptr<SystemTheme> desktop = readSystemTheme();
    QSignalSpy changes(desktop.get(), &SystemTheme::changed);
    // Waits only for the question to arrive; its light answer stays held.
    QVERIFY(test::settleUnless(3000, [this] { return portal->calls > 0; }));

    portal->signalChange({appearance, colorScheme, variant(QVariant(1u))});
    QVERIFY(changes.wait(3000));
    QVERIFY(desktop->prefersDark());

    // The answer to the question sent before the change says light: it is out of date.
    portal->release();
    test::settle(100);
    QVERIFY(desktop->prefersDark());
    QCOMPARE(changes.size(), 1);
}

void TestSystemTheme::otherSettingsAndMalformedChangesDoNotSwitch() {
    startPortal();
    const std::unique_ptr<SystemTheme> desktop = readSystemTheme();
    waitForAnswer();
    QSignalSpy changes(desktop.get(), &SystemTheme::changed);
    portal->signalChange({appearance, colorScheme, variant(QVariant(1u))});
    QVERIFY(changes.wait(3000));
    QVERIFY(desktop->prefersDark());

    // A different key, a different namespace, a signal without a value, and non-string namespace
    // and key must all leave the dark scheme alone and emit nothing.
    portal->signalChange({appearance, QStringLiteral("accent-color"), variant(QVariant(2u))});
    portal->signalChange(
        {QStringLiteral("org.gnome.desktop.interface"), colorScheme, variant(QVariant(2u))});
    portal->signalChange({appearance, colorScheme});
    portal->signalChange({1u, 2u, variant(QVariant(2u))});
    test::settle(100);
    QVERIFY(desktop->prefersDark());
    QCOMPARE(changes.size(), 1);

    // A value that is no colour scheme says nothing: the GTK theme (none here) decides.
    portal->signalChange({appearance, colorScheme, variant(QVariant(QStringLiteral("dark")))});
    // `changed` fires here because the preference goes from dark to light.
    QVERIFY(changes.wait(3000));
    QVERIFY(!desktop->prefersDark());
}

ORV_TEST_MAIN(TestSystemTheme)
#include "tst_system_theme.moc"
