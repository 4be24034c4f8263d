/*
 * Tests the guard that turns Escape and Back into leaving the camera page. In standard mode the
 * key disconnects and shows the offline home. In full screen it only ends full screen, and
 * Shift+Escape does nothing. Pages pushed above the home and open dialogs keep the key for
 * themselves. Each test builds a HomeFrame, waits for its window to be active, selects camera()
 * and then sends keys through press().
 */
#include "home_frame.h"
#include "widgets/back_to_home_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

using namespace orv;

namespace {

// Each step maps to a key, its modifiers and a repeat flag in press().
enum class Step { escape, repeatedEscape, shiftEscape, back };

// One fixed endpoint, used both as the selection and as the discovered entry, so the two always
// match.
CamEndpoint camera() {
    return test::endpointAt(QStringLiteral("127.0.0.9"), QStringLiteral("AA:BB:CC:00:00:01"),
                            QStringLiteral("ORVQX-0001"));
}

// A key as the window gets it from the platform: shortcuts first, then the focused widget, if any.
void press(Step step) {
    QWindow* window = QGuiApplication::focusWindow();
    QVERIFY2(window, "no window is active");
    // Only back uses Key_Back and every other step sends Escape. Only shiftEscape carries a
    // modifier.
    const Qt::Key key = step == Step::back ? Qt::Key_Back : Qt::Key_Escape;
    const Qt::KeyboardModifiers modifiers =
        step == Step::shiftEscape ? Qt::ShiftModifier : Qt::NoModifier;
    // Marks the event as autorepeat, as a held key produces.
    const bool repeat = step == Step::repeatedEscape;
    // Press and release carry the same flag. flush() then lets queued work, such as a disconnect,
    // finish before the caller checks state.
    QTest::simulateEvent(window, true, key, modifiers, QString(), repeat);
    QTest::simulateEvent(window, false, key, modifiers, QString(), repeat);
    test::flush();
}

} // namespace

// Needed so these types can be table columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(orv::PreviewDisplayMode)

class TestBackToHomeGuard : public QObject {
    Q_OBJECT
private slots:
    void theGuardTakesTheFocus();
    void escapeTable_data();
    void escapeTable();
    void holdingEscapeInFullScreen();
    void escapeWhereverTheFocusLanded_data();
    void escapeWhereverTheFocusLanded();
    void aPageAboveTheHomeKeepsEscape();
    void anOpenDialogKeepsEscape();
    void disconnectAndGoHomeFromAPageAbove();
    void backButtonDisconnectsWithoutAQuestion();
};

// Selecting a camera must leave the keyboard focus on the guard, so keys reach it with no extra
// clicks.
void TestBackToHomeGuard::theGuardTakesTheFocus() {
    test::HomeFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    frame.select(camera());
    QVERIFY(frame.guard());
    QCOMPARE(QApplication::focusWidget(), frame.guard());
}

// Columns are the starting mode, the key, whether the camera stays selected, and the mode
// afterwards. The last is checked only when the camera stays selected. For example, full screen
// with Escape keeps the camera and drops to standard mode.
void TestBackToHomeGuard::escapeTable_data() {
    QTest::addColumn<PreviewDisplayMode>("mode");
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("stillSelected");
    QTest::addColumn<PreviewDisplayMode>("modeAfter");
    using M = PreviewDisplayMode;
    QTest::newRow("standard, Escape disconnects")
        << M::standard << Step::escape << false << M::standard;
    QTest::newRow("full screen, Escape ends it")
        << M::fullscreen << Step::escape << true << M::standard;
    QTest::newRow("standard, a repeat counts")
        << M::standard << Step::repeatedEscape << false << M::standard;
    QTest::newRow("standard, Shift+Escape ignored")
        << M::standard << Step::shiftEscape << true << M::standard;
    QTest::newRow("full screen, Shift+Escape ignored")
        << M::fullscreen << Step::shiftEscape << true << M::fullscreen;
    QTest::newRow("full screen, back ends it")
        << M::fullscreen << Step::back << true << M::standard;
    QTest::newRow("standard, back disconnects")
        << M::standard << Step::back << false << M::standard;
}

void TestBackToHomeGuard::escapeTable() {
    QFETCH(PreviewDisplayMode, mode);
    QFETCH(Step, step);
    QFETCH(bool, stillSelected);
    QFETCH(PreviewDisplayMode, modeAfter);
    test::HomeFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    frame.select(camera());
    frame.parts.displayMode->set(mode);
    test::flush();
    // Precondition: the full-screen view is visible exactly when the mode is full screen.
    QCOMPARE(frame.visible(QStringLiteral("fullscreenView")) != nullptr,
             mode == PreviewDisplayMode::fullscreen);
    press(step);
    // Selection is checked both through the link's endpoint and through which home is shown. The
    // connected and offline homes are mutually exclusive.
    QCOMPARE(frame.link.state().endpoint.has_value(), stillSelected);
    QCOMPARE(frame.visible(QStringLiteral("connectedHome")) != nullptr, stillSelected);
    QCOMPARE(frame.visible(QStringLiteral("offlineHome")) != nullptr, !stillSelected);
    if (stillSelected) {
        QCOMPARE(frame.parts.displayMode->state(), modeAfter);
        QCOMPARE(frame.visible(QStringLiteral("fullscreenView")) != nullptr,
                 modeAfter == PreviewDisplayMode::fullscreen);
    } else {
        // After a disconnect, the per-connection parts must have been torn down exactly once.
        QCOMPARE(frame.parts.destroyed, 1);
    }
}

// A held Escape in full screen: the first press only leaves full screen. The autorepeat that
// follows is not filtered out and disconnects.
void TestBackToHomeGuard::holdingEscapeInFullScreen() {
    test::HomeFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    frame.select(camera());
    frame.parts.displayMode->set(PreviewDisplayMode::fullscreen);
    test::flush();
    // The full-screen view took the focus from the guard: its keys still reach the guard.
    frame.visible(QStringLiteral("fullscreenView"))->setFocus();
    press(Step::escape);
    QVERIFY(frame.link.state().endpoint);
    QCOMPARE(frame.parts.displayMode->state(), PreviewDisplayMode::standard);
    QVERIFY(!frame.visible(QStringLiteral("fullscreenView")));
    // The held key repeats: the next one disconnects.
    press(Step::repeatedEscape);
    QVERIFY(!frame.link.state().endpoint);
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
}

// Each row leaves the focus somewhere other than the guard. The last two rows' strings are also
// the labels of the buttons that open those dialogs.
void TestBackToHomeGuard::escapeWhereverTheFocusLanded_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("nowhere, the control that had it is gone") << "nowhere";
    QTest::newRow("on a control of the page") << "control";
    QTest::newRow("after a dialog closed") << "dialog";
    QTest::newRow("after the rename dialog was cancelled") << "名前を編集";
    QTest::newRow("after the address dialog was cancelled") << "IP を手動入力";
}

void TestBackToHomeGuard::escapeWhereverTheFocusLanded() {
    QFETCH(QString, where);
    test::HomeFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    // A found camera to rename; the address dialog is offered while nothing else was found.
    frame.select(camera(), CamStatus{},
                 where == QStringLiteral("名前を編集") ? QList<CamEndpoint>{camera()}
                                                       : QList<CamEndpoint>{});
    // Opens the dialog with its button, then cancels it, so the focus lands wherever the cancelled
    // dialog leaves it.
    if (where == QStringLiteral("名前を編集") || where == QStringLiteral("IP を手動入力")) {
        QAbstractButton* open = frame.button(where);
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton);
        test::flush();
        QVERIFY(!frame.dialogs().isEmpty());
        QTest::mouseClick(frame.button(QStringLiteral("キャンセル")), Qt::LeftButton);
        test::flush();
        QVERIFY(frame.dialogs().isEmpty());
    } else if (where == QStringLiteral("nowhere")) {
        // A child of the guard takes the focus and is then deleted, so the focus ends wherever Qt
        // moves it.
        auto* gone = new QPushButton(QStringLiteral("gone"), frame.guard());
        gone->show();
        gone->setFocus();
        delete gone;
    } else if (where == QStringLiteral("control")) {
        frame.button(QStringLiteral("ホームへ戻る（切断）"))->setFocus();
    } else {
        // Records the focus before the dialog opens, to check afterwards that closing the dialog
        // restores it.
        QWidget* before = QApplication::focusWidget();
        auto* card = new DialogCard(QStringLiteral("Dialog"));
        QPushButton* close = card->addButton(QStringLiteral("閉じる"));
        OverlayDialog* dialog = frame.app->dialogs()->show(card);
        connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
        test::flush();
        QTest::mouseClick(close, Qt::LeftButton);
        test::flush();
        QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
        // The closed dialog gave the focus back where it was.
        QCOMPARE(QApplication::focusWidget(), before);
    }
    // The dialog row is skipped here because its focus returns to the earlier widget, which may be
    // the guard. Every other row must show Escape working while the guard lacks the focus.
    if (where != QStringLiteral("dialog"))
        QVERIFY(QApplication::focusWidget() != frame.guard());
    press(Step::escape);
    QVERIFY(!frame.link.state().endpoint);
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
}

void TestBackToHomeGuard::aPageAboveTheHomeKeepsEscape() {
    test::HomeFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    frame.select(camera());
    auto* page = new QWidget;
    // StrongFocus lets the pushed page take the focus, so the key goes to it instead of the guard.
    page->setFocusPolicy(Qt::StrongFocus);
    frame.navigator()->push(page);
    test::flush();
    QCOMPARE(QApplication::focusWidget(), page);
    press(Step::escape);
    QVERIFY(frame.link.state().endpoint);
    // Depth 2 is the home plus the pushed page: Escape did not pop it.
    QCOMPARE(frame.navigator()->depth(), 2);
}

void TestBackToHomeGuard::anOpenDialogKeepsEscape() {
    test::HomeFrame frame;
    QVERIFY(QTest::qWaitForWindowActive(frame.app.get()));
    frame.select(camera());
    frame.parts.displayMode->set(PreviewDisplayMode::fullscreen);
    auto* card = new DialogCard(QStringLiteral("Dialog"));
    card->setObjectName(QStringLiteral("someDialog"));
    frame.app->dialogs()->show(card);
    test::flush();
    press(Step::escape);
    // The dialog used the key to close itself; the guard saw nothing.
    QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
    QVERIFY(frame.link.state().endpoint);
    QCOMPARE(frame.parts.displayMode->state(), PreviewDisplayMode::fullscreen);
}

void TestBackToHomeGuard::disconnectAndGoHomeFromAPageAbove() {
    test::HomeFrame frame;
    CamState state;
    state.connectionState = CamConnectionState::connected;
    state.endpoint = camera();
    state.status = CamStatus{};
    state.snapshotBytes = QByteArray("jpeg");
    state.discovered = {camera()};
    // The state is set directly on the link instead of through select(), with every field that a
    // disconnect must clear filled in.
    frame.link.set(state);
    test::flush();
    auto* settings = new QWidget;
    frame.navigator()->push(settings);
    auto* deeper = new QWidget;
    frame.navigator()->push(deeper);
    // A plain descendant of the top page is enough for disconnectAndGoHome to find the navigator.
    auto* inside = new QWidget(deeper);
    test::flush();
    disconnectAndGoHome(inside, frame.link);
    test::flush();
    // Both pushed pages are popped, leaving only the home screen.
    QCOMPARE(frame.navigator()->depth(), 1);
    QCOMPARE(frame.navigator()->top()->objectName(), QStringLiteral("homeScreen"));
    const CamState& after = frame.link.state();
    QCOMPARE(after.connectionState, CamConnectionState::offline);
    // Endpoint, status and snapshot are all cleared, and the discovered list is emptied.
    QVERIFY(!after.endpoint && !after.status && !after.snapshotBytes);
    QVERIFY(after.discovered.isEmpty());
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
    // The parts were made once for the connection and destroyed once by the disconnect.
    QCOMPARE(frame.parts.made, 1);
    QCOMPARE(frame.parts.destroyed, 1);
}

// The back button's tooltip matches its label. Clicking it disconnects at once: no confirmation
// dialog opens, the connection dot disappears and the discovered list is cleared.
void TestBackToHomeGuard::backButtonDisconnectsWithoutAQuestion() {
    test::HomeFrame frame;
    frame.select(camera(), CamStatus{}, {camera()});
    QAbstractButton* back = frame.button(QStringLiteral("ホームへ戻る（切断）"));
    QVERIFY(back);
    QCOMPARE(back->toolTip(), QStringLiteral("ホームへ戻る（切断）"));
    back->click();
    test::flush();
    QVERIFY(frame.app->dialogs()->dialogs().isEmpty());
    QVERIFY(frame.visible(QStringLiteral("offlineHome")));
    QVERIFY(!frame.visible(QStringLiteral("connectionDot")));
    QVERIFY(frame.link.state().discovered.isEmpty());
}

ORV_TEST_MAIN(TestBackToHomeGuard)
#include "tst_back_to_home_guard.moc"
