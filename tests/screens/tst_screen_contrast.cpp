/*
 * Measures, on the pixels of the real pages, how far every shown text stands out from what it is
 * drawn on and every shaped control from what it sits on, for thirteen screens each in the light
 * and the dark theme. Each row grabs the frame as an RGB32 image and turns rectangles into pixel
 * lists with `pointsIn`, `edgeBand` and `ringAround`. The background is taken as the most common
 * colour and the ink as the pixel that stands out from it most. `measure` gathers counts, worst
 * ratios and faults into a `Finding`; the settings screens and the two question dialogs add checks
 * of their own through `check`. Every row adds a line to `table` and its dialog texts to `pairs`,
 * both printed by `cleanupTestCase`, then fails with all its faults at once.
 */
#include "contrast.h"
#include "real_frame.h"
#include "screens/ota/ota_screen.h"
#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/dialog_host.h"
#include "ui/messenger.h"
#include "ui/navigator.h"
#include "ui/page_fade.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <map>

using namespace orv;
using namespace orv::sim;
using namespace std::chrono_literals;

namespace {

using test::contrast;

// The colour most of the pixels have: what the widget is drawn on.
QRgb mostCommon(const QImage& image, const QList<QPoint>& points) {
    // Count per colour. `std::map` keeps colours in ascending QRgb order and only a strictly
    // larger count replaces `best`, so on a tie the smallest QRgb value wins.
    std::map<QRgb, int> count;
    for (const QPoint& p : points)
        ++count[image.pixel(p)];
    // An empty point list returns 0, because the loop never runs.
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : count)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

// The highest ratio of any point against `against`. It starts at 1.0, so an empty list, or an area
// all of one colour, gives 1.0.
double strongest(const QImage& image, const QList<QPoint>& points, QRgb against) {
    double best = 1.0;
    for (const QPoint& p : points)
        best = std::max(best, contrast(image.pixel(p), against));
    return best;
}

// QRect's right() and bottom() are inclusive, so a 4x4 rectangle gives 16 points. A rectangle
// wholly outside `bounds` gives none.
QList<QPoint> pointsIn(const QRect& r, const QRect& bounds) {
    QList<QPoint> out;
    const QRect clipped = r.intersected(bounds);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            out.append(QPoint(x, y));
    return out;
}

// The band just inside the top and bottom edges over the middle half, where a control's fill or
// outline is and its label is not (rounded ends are left out).
QList<QPoint> edgeBand(const QRect& r, const QRect& bounds) {
    // For r at x 0 and width 100: x0 = 0 + 25 = 25 and x1 = 99 - 25 = 74. Each band is four rows:
    // top..top+3 and bottom-3..bottom.
    const int x0 = r.left() + r.width() / 4, x1 = r.right() - r.width() / 4;
    QList<QPoint> out = pointsIn(QRect(QPoint(x0, r.top()), QPoint(x1, r.top() + 3)), bounds);
    out += pointsIn(QRect(QPoint(x0, r.bottom() - 3), QPoint(x1, r.bottom())), bounds);
    return out;
}

// The ring two pixels wide around a rectangle: what the control sits on.
QList<QPoint> ringAround(const QRect& r, const QRect& bounds) {
    // Leaving out `inner` also leaves out the pixel touching the control, so the ring keeps
    // offsets 2 and 3 outside it. For a 10x10 rectangle, outer is 16x16 = 256 points and inner is
    // 12x12 = 144, which leaves 112 before clipping.
    const QRect outer = r.adjusted(-3, -3, 3, 3), inner = r.adjusted(-1, -1, 1, 1);
    QList<QPoint> out;
    for (const QPoint& p : pointsIn(outer, bounds))
        if (!inner.contains(p))
            out.append(p);
    return out;
}

// What a widget draws as words. A label that shows a pixmap counts as no text, and an empty line
// edit counts its placeholder, since that is what is drawn.
QString shownText(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->pixmap().isNull() ? label->text() : QString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    return QString();
}

// A control the user finds by its shape: a field, a drop-down, a bordered or filled button, a
// segment. Text buttons are found by their label.
bool hasShape(const QWidget* w) {
    // A flat push button counts only when it is checkable (a segment). Every other widget type has
    // no shape here.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w))
        return true;
    if (const auto* button = qobject_cast<const QPushButton*>(w))
        return !button->isFlat() || button->isCheckable();
    return false;
}

// The colour most pixels of `r` have, and the one that stands out from it most: a control's fill
// and the ink drawn on it.
struct Inks {
    QRgb ground;
    QRgb ink;
};
// If every pixel of `r` has one colour, `ink` stays equal to `ground`.
Inks inksIn(const QImage& image, const QRect& r) {
    const QList<QPoint> points = pointsIn(r, image.rect());
    const QRgb ground = mostCommon(image, points);
    QRgb ink = ground;
    for (const QPoint& p : points)
        if (contrast(image.pixel(p), ground) > contrast(ink, ground))
            ink = image.pixel(p);
    return {ground, ink};
}

// The pixel that stands out most from `against`.
QRgb inkOf(const QImage& image, const QList<QPoint>& points, QRgb against) {
    // Starts from `against` itself, so an empty list gives back `against`.
    QRgb ink = against;
    for (const QPoint& p : points)
        if (contrast(image.pixel(p), against) > contrast(ink, against))
            ink = image.pixel(p);
    return ink;
}

// Plain Euclidean distance over red, green and blue, ignoring alpha; the checks take under 40 as
// "near". For example, black against (30,30,30) is about 52, so it is not near.
double distance(QRgb a, const QColor& b) {
    return std::hypot(qRed(a) - b.red(), qGreen(a) - b.green(), qBlue(a) - b.blue());
}

// The worst ratios start at 100 so that any measured ratio lowers them. A row that measures
// nothing in a group keeps 100 for that group.
struct Finding {
    int texts = 0;
    int controls = 0;
    double worstText = 100;
    double worstControl = 100;
    QStringList faults;
    // Each text of a dialog or a snack bar with its colour, its background and their ratio.
    QStringList pairs;
};

} // namespace

// Every text of every screen against what it is drawn on, and every control against what it
// sits on, measured on the pixels of the real pages (the program's frame and scope in lab mode
// against the simulated camera and the fake cloud), in the light and the dark theme.
class TestScreenContrast : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealFrame> frame;
    // The folder that the faked save dialog writes snapshots into; a fresh one is made for each
    // row.
    std::unique_ptr<QTemporaryDir> snapshots;
    // `table` and `pairs` build up over all rows, since the object lives for the whole run.
    // `cleanupTestCase` prints them.
    QStringList table;
    QStringList pairs;

    OrvcamApp* app() const { return &frame->app(); }
    QWidget* top() const { return frame->top(); }
    bool drive(const std::function<bool()>& done) { return frame->drive(done); }

    void connectUsb() {
        QVERIFY(frame->connectUsb());
        // Let the pages lay out and paint before anything grabs them.
        test::settle(10);
    }
    void openSettings() {
        connectUsb();
        QVERIFY(frame->click(QStringLiteral("settingsTile")));
        QCOMPARE(top()->objectName(), QStringLiteral("settingsScreen"));
        // The update badge turns visible once the offered release has been checked. Waiting for it
        // puts the settings page in its final state before it is measured.
        auto* badge = top()->findChild<QLabel*>(QStringLiteral("updateBadge"));
        QVERIFY(badge);
        QVERIFY(drive([&] { return badge->isVisibleTo(app()); }));
        test::settle(10);
    }

    Finding measure() {
        Finding f;
        // RGB32 makes every pixel opaque, so `pixel()` compares colours only.
        const QImage image = app()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect bounds = image.rect();
        // With a dialog open only the dialog is in front; the page behind is dimmed on purpose.
        QWidget* root = app();
        // Texts under `detailed` are also written out as ink/background pairs. Without a dialog
        // that is the messenger's widget; with one it is the dialog's card.
        QWidget* detailed = Messenger::of(top());
        if (OverlayDialog* dialog = DialogHost::of(top())->top()) {
            root = dialog->card();
            detailed = root;
            // The card's rectangle in frame coordinates. Its edge band must stand 3:1 out from the
            // scrim colour sampled in the ring around it.
            const QRect card(dialog->card()->mapTo(app(), QPoint(0, 0)), root->size());
            const QRgb scrim = mostCommon(image, ringAround(card, bounds));
            const double ratio = strongest(image, edgeBand(card, bounds), scrim);
            ++f.controls;
            f.worstControl = std::min(f.worstControl, ratio);
            if (ratio < 3.0)
                f.faults.append(QStringLiteral("dialog card on the dimmed page: %1").arg(ratio));
        }
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Skips hidden widgets and those fully covered or clipped away.
            if (!w->isVisibleTo(app()) || w->visibleRegion().isEmpty())
                continue;
            const QRect r(w->mapTo(app(), QPoint(0, 0)), w->size());
            // `seen` is the part of the widget's rectangle that is actually visible, for example
            // the slice of a row cut by a scroll area.
            const QRect seen =
                r.intersected(QRect(w->mapTo(app(), w->visibleRegion().boundingRect().topLeft()),
                                    w->visibleRegion().boundingRect().size()));
            // Anything under 4 pixels either way is too small to sample; the 3-pixel inset below
            // would leave nothing.
            if (seen.width() < 4 || seen.height() < 4)
                continue;
            const QString text = shownText(w);
            const QString name =
                QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), text.left(24));
            if (!text.trimmed().isEmpty()) {
                // Inside the outline, so that only the fill and the label count.
                const QList<QPoint> inside =
                    pointsIn(hasShape(w) ? seen.adjusted(3, 3, -3, -3) : seen, bounds);
                const QRgb background = mostCommon(image, inside);
                // The strongest pixel against the background counts. A text passes if any pixel of
                // it reaches the ratio, so this measures the darkest or brightest ink, not the
                // average.
                const double ratio = strongest(image, inside, background);
                // Only texts under `detailed` are listed, so the printout stays limited to dialogs
                // and the snack bar.
                if (detailed->isAncestorOf(w))
                    f.pairs.append(QStringLiteral("%1: %2 on %3, %4:1")
                                       .arg(name, QColor(inkOf(image, inside, background)).name(),
                                            QColor(background).name())
                                       .arg(ratio, 0, 'f', 2));
                ++f.texts;
                f.worstText = std::min(f.worstText, ratio);
                if (ratio < 4.5)
                    f.faults.append(QStringLiteral("text %1: %2 on %3 is %4:1")
                                        .arg(name, QColor(image.pixel(inside.first())).name(),
                                             QColor(background).name())
                                        .arg(ratio, 0, 'f', 2));
            }
            // Only enabled, shaped controls that are fully visible are checked. A partly visible
            // one is skipped because its ring and edge band could fall on pixels that are not its
            // own.
            if (w->isEnabled() && hasShape(w) && seen == r) {
                const QRgb around = mostCommon(image, ringAround(r, bounds));
                const double ratio = strongest(image, edgeBand(r, bounds), around);
                ++f.controls;
                f.worstControl = std::min(f.worstControl, ratio);
                if (ratio < 3.0)
                    f.faults.append(QStringLiteral("control %1: edge on %2 is %3:1")
                                        .arg(name, QColor(around).name())
                                        .arg(ratio, 0, 'f', 2));
            }
        }
        return f;
    }

    // Shows `w` in the page's list and gives the frame's picture and where `w` is in it.
    QImage shotOf(QWidget* w, QRect* at) {
        // On the settings page the list is scrolled so that `w` shows with a 60-pixel vertical
        // margin before the grab.
        if (auto* list = top()->findChild<QScrollArea*>(QStringLiteral("settingsList")))
            list->ensureWidgetVisible(w, 0, 60);
        test::settle(10);
        *at = QRect(w->mapTo(app(), QPoint(0, 0)), w->size());
        return app()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Every check counts as one control, whether it passes or fails.
    static void check(Finding& f, bool ok, const QString& what) {
        ++f.controls;
        if (!ok)
            f.faults.append(what);
    }

    // The switch rows show on and off by the thumb's place and the track's colour, both readable
    // on the card; a time row out of use reads plainly dimmer than one in use, and still
    // readable; the empty passphrase's placeholder is readable and no value's colour.
    void measureSettingsControls(Finding& f, bool dark) {
        const ColorScheme& roles = AppTheme::scheme(dark);
        const QList<QCheckBox*> switches = top()->findChildren<QCheckBox*>();
        // The settings page is expected to hold exactly three switches; any other count ends the
        // row here.
        QCOMPARE(switches.size(), 3);
        for (QCheckBox* row : switches) {
            QStyleOptionButton option;
            option.initFrom(row);
            QRect at;
            const QImage image = shotOf(row, &at);
            // The indicator's rectangle in the row's coordinates from the style, moved into frame
            // coordinates.
            const QRect track = row->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, row)
                                    .translated(at.topLeft());
            const QString name = QStringLiteral("switch \"%1\" (%2)")
                                     .arg(row->text(), row->isChecked() ? "on" : "off");
            // The card colour comes from the ring around the track. The inset inside the track
            // leaves only its fill (ground) and the thumb (ink).
            const QRgb card = mostCommon(image, ringAround(track, image.rect()));
            const Inks inside = inksIn(image, track.adjusted(3, 3, -3, -3));
            const double edge = strongest(image, edgeBand(track, image.rect()), card);
            check(f, edge >= 3.0,
                  QStringLiteral("%1: track on the card is %2:1").arg(name).arg(edge));
            const double thumb = contrast(inside.ink, inside.ground);
            check(f, thumb >= 3.0,
                  QStringLiteral("%1: thumb on the track is %2:1").arg(name).arg(thumb));
            // The thumb's side tells the state: along the track's middle, inside its rounded ends.
            const int middle = track.center().y();
            // Strongest ratio against the track fill in a 3-row strip along the track's middle,
            // between x `from` and `to`.
            const auto thumbIn = [&](int from, int to) {
                return strongest(
                    image,
                    pointsIn(QRect(QPoint(from, middle - 1), QPoint(to, middle + 1)), image.rect()),
                    inside.ground);
            };
            // Compares the right half with the left half, each kept 4 pixels away from the rounded
            // end. The side with the stronger ink holds the thumb.
            const bool thumbRight = thumbIn(track.center().x() + 1, track.right() - 4) >
                                    thumbIn(track.left() + 4, track.center().x() - 1);
            check(f, thumbRight == row->isChecked(),
                  QStringLiteral("%1: the thumb stands on the wrong side").arg(name));
            // On is the primary colour, off is not.
            check(f, (distance(inside.ground, roles.primary) < 40) == row->isChecked(),
                  QStringLiteral("%1: track is %2").arg(name, QColor(inside.ground).name()));
            // The title area runs from 4 pixels inside the row up to 4 pixels short of the track,
            // so the switch itself is left out.
            const QRect title(at.left() + 4, at.top() + 4, track.left() - at.left() - 8,
                              at.height() - 8);
            const Inks words = inksIn(image, title);
            const double ratio = contrast(words.ink, words.ground);
            check(f, ratio >= 4.5, QStringLiteral("%1: title is %2:1").arg(name).arg(ratio));
        }

        for (QAbstractButton* row : top()->findChildren<QAbstractButton*>()) {
            // Only the start and end time rows are checked; other buttons are skipped.
            if (row->objectName() != "startRow" && row->objectName() != "endRow")
                continue;
            QRect at;
            const QImage image = shotOf(row, &at);
            const Inks words = inksIn(image, at.adjusted(3, 3, -3, -3));
            const double ratio = contrast(words.ink, words.ground);
            const QString name =
                QStringLiteral("time row %1 (%2)")
                    .arg(row->accessibleName(), row->isEnabled() ? "in use" : "out of use");
            check(f, ratio >= 4.5, QStringLiteral("%1: text is %2:1").arg(name).arg(ratio));
            // Against the colour of a value: the same for a row in use, far from it out of use.
            const double fromValue = contrast(words.ink, roles.onSurface.rgb());
            if (row->isEnabled())
                check(f, fromValue < 1.3, QStringLiteral("%1: its title is dimmed").arg(name));
            else
                check(f, fromValue >= 2.0,
                      QStringLiteral("%1: differs from a row in use by only %2:1")
                          .arg(name)
                          .arg(fromValue));
        }

        auto* pass = top()->findChild<QLineEdit*>(QStringLiteral("passField"));
        // The field must be empty and carry a placeholder, so the ink sampled below is the
        // placeholder.
        QVERIFY(pass && pass->text().isEmpty() && !pass->placeholderText().isEmpty());
        QRect at;
        const QImage image = shotOf(pass, &at);
        const Inks hint = inksIn(image, at.adjusted(4, 4, -4, -4));
        const double ratio = contrast(hint.ink, hint.ground);
        check(f, ratio >= 4.5, QStringLiteral("placeholder is %1:1").arg(ratio));
        const double fromValue = contrast(hint.ink, roles.onSurface.rgb());
        check(f, fromValue >= 2.0,
              QStringLiteral("placeholder is as bright as a value (%1:1)").arg(fromValue));
    }

    // The answer of a question is a filled button: in the primary colour, or the error colour
    // for one that destroys something; its label readable on the fill.
    void measureAnswer(Finding& f, bool danger, bool dark) {
        // The topmost dialog must already be open when this is called.
        OverlayDialog* dialog = DialogHost::of(top())->top();
        QVERIFY(dialog);
        // `danger` chooses the label of the destructive answer; otherwise the reboot answer's
        // label is looked for.
        const QString yes = danger ? QStringLiteral("実行") : QStringLiteral("再起動");
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->text() == yes)
                answer = b;
        QVERIFY(answer);
        const QImage image = app()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect at(answer->mapTo(app(), QPoint(0, 0)), answer->size());
        const Inks inside = inksIn(image, at.adjusted(4, 4, -4, -4));
        const QRgb card = mostCommon(image, ringAround(at, image.rect()));
        // A filled button stands 3:1 out from the card around it; a flat one would come out close
        // to 1.
        const double fill = contrast(inside.ground, card);
        check(f, fill >= 3.0, QStringLiteral("\"%1\" is not filled (%2:1)").arg(yes).arg(fill));
        const ColorScheme& roles = AppTheme::scheme(dark);
        const QColor wanted = danger ? roles.error : roles.primary;
        check(f, distance(inside.ground, wanted) < 40,
              QStringLiteral("\"%1\" is filled with %2, not %3")
                  .arg(yes, QColor(inside.ground).name(), wanted.name()));
        const double label = contrast(inside.ink, inside.ground);
        check(f, label >= 4.5, QStringLiteral("\"%1\" label is %2:1").arg(yes).arg(label));
    }

private slots:
    void init() {
        // A new frame for every row, so no row inherits another row's screen, theme or dialogs.
        frame = std::make_unique<test::RealFrame>();
        // The snapshot's save dialog answers with a file in a folder of the test's.
        frame->fakeDesktop = true;
        snapshots = std::make_unique<QTemporaryDir>();
        frame->saveDialog.downloads = snapshots->path();
        frame->saveDialog.chosen = snapshots->filePath(QStringLiteral("shot"));
        // The fake clock starts at the wall-clock time, so times shown on the pages stay current.
        frame->clock.setUnixSeconds(QDateTime::currentSecsSinceEpoch());
        frame->addCamera();
        frame->startCloud();
        // Offers a release so that the settings badge and the update page have something to show.
        frame->offerRelease(QStringLiteral("2.0.0"), QByteArray(4096, '\x5a'));
        QVERIFY(frame->start({1280, 2000}));
        // The splash's fade is over before anything is measured.
        frame->clock.advance(PageFade::duration);
        test::settle(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!app()->findChild<PageFade*>());
    }

    void cleanup() {
        frame.reset();
        snapshots.reset();
    }

    void cleanupTestCase() {
        // Printed once after all rows, so the ratios of every screen and theme can be read side by
        // side.
        qInfo().noquote() << "\nscreen x theme: texts (worst ratio), controls (worst ratio)\n" +
                                 table.join(QLatin1Char('\n'));
        qInfo().noquote() << "\ndialog and snack bar texts: ink on background\n" +
                                 pairs.join(QLatin1Char('\n'));
    }

    void screen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        // 13 screens times 2 themes gives 26 rows.
        for (const char* screen :
             {"offline home", "setup wizard", "connected home", "settings", "settings, switched on",
              "confirm dialog", "reboot dialog", "update page", "snapshot snack bar",
              "connecting dialog", "failure dialog", "address dialog", "time picker dialog"})
            for (bool dark : {false, true})
                QTest::addRow("%s, %s", screen, dark ? "dark" : "light")
                    << QString::fromLatin1(screen) << dark;
    }
    void screen() {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        if (screen == "setup wizard") {
            QAbstractButton* setup = frame->button(QStringLiteral("初めての設定 (Setup Wizard)"));
            QVERIFY(setup);
            setup->click();
            QVERIFY(drive([&] { return top()->objectName() == "setupScreen"; }));
        } else if (screen == "connected home") {
            connectUsb();
        } else if (screen == "settings") {
            openSettings();
        } else if (screen == "settings, switched on") {
            openSettings();
            // Clicks each unchecked switch, so all three are on.
            for (QCheckBox* row : top()->findChildren<QCheckBox*>())
                if (!row->isChecked())
                    row->click();
            test::settle(10);
        } else if (screen == "confirm dialog") {
            openSettings();
            QAbstractButton* reset = frame->button(QStringLiteral("Cam を工場出荷状態に戻す"));
            QVERIFY(reset);
            reset->click();
            QVERIFY(drive([&] { return DialogHost::of(top())->top() != nullptr; }));
        } else if (screen == "reboot dialog") {
            openSettings();
            frame->button(QStringLiteral("Camを再起動"))->click();
            QVERIFY(drive([&] { return DialogHost::of(top())->top() != nullptr; }));
        } else if (screen == "snapshot snack bar") {
            connectUsb();
            QVERIFY(frame->press(QStringLiteral("スナップ")));
            QVERIFY(drive([&] { return frame->snackBar().startsWith("保存しました"); }));
            QCOMPARE(Messenger::of(top())->currentActions(),
                     (QStringList{"共有", "フォルダを開く", "閉じる"}));
        } else if (screen == "connecting dialog") {
            // The camera takes the request and keeps the answer: the progress stays up.
            frame->cam().failAlways("/status", sim::SimAnswer::silence());
            // With `/status` left unanswered, the connecting dialog stays up for the measurement.
            QVERIFY(frame->press(QStringLiteral("USB-C で接続")));
            test::settle(10);
            QVERIFY(DialogHost::of(top())->top());
        } else if (screen == "failure dialog") {
            // With the camera gone, the connection fails and a dialog with an OK button is shown.
            frame->cam().goAway();
            QVERIFY(frame->press(QStringLiteral("USB-C で接続")));
            QVERIFY(drive([&] { return frame->button(QStringLiteral("OK")) != nullptr; }));
        } else if (screen == "address dialog") {
            QVERIFY(frame->press(QStringLiteral("IP を手動入力")));
            QVERIFY(drive([&] { return DialogHost::of(top())->top() != nullptr; }));
        } else if (screen == "time picker dialog") {
            openSettings();
            auto* night = frame->shown<QCheckBox>(QStringLiteral("scheduleSwitch"));
            QVERIFY(night);
            // The schedule switch is turned on so that the start row is in use and can open the
            // time picker.
            if (!night->isChecked())
                night->click();
            QVERIFY(frame->click(QStringLiteral("startRow")));
            QVERIFY(drive([&] { return DialogHost::of(top())->top() != nullptr; }));
        } else if (screen == "update page") {
            openSettings();
            frame->button(QStringLiteral("ファームウェア更新 (OTA)"))->click();
            auto* page = qobject_cast<OtaScreen*>(top());
            QVERIFY(page);
            QSignalSpy attached(page, &OtaScreen::attachEnded);
            QVERIFY(drive([&] { return attached.count() == 1; }));
        }
        // The theme is switched only after the screen is reached, so every page is measured after
        // a live switch. The clock then moves past the switch animation.
        app()->setThemeMode(dark ? AppThemeMode::dark : AppThemeMode::light);
        frame->clock.advance(ThemeAnimator::switchDuration);
        test::settle(10);

        Finding f = measure();
        // The brand half of the wide offline home takes the theme's surface through the switch.
        if (auto* brand = frame->shown(QStringLiteral("brandPanel"));
            brand && DialogHost::of(top())->top() == nullptr) {
            // Only checked when no dialog is open, since a dialog's scrim would dim the panel. The
            // pixel sampled sits 4 pixels into the panel.
            const QImage image = app()->grab().toImage();
            const QRgb ground = image.pixel(brand->mapTo(app(), QPoint(4, 4)));
            const QColor surface = AppTheme::scheme(dark).surface;
            check(f, distance(ground, surface) < 40,
                  QStringLiteral("brand panel is %1, not near %2")
                      .arg(QColor(ground).name(), surface.name()));
        }
        // The prefix covers both "settings" and "settings, switched on".
        if (screen.startsWith(QStringLiteral("settings")))
            measureSettingsControls(f, dark);
        if (screen == "confirm dialog" || screen == "reboot dialog")
            measureAnswer(f, screen == "confirm dialog", dark);
        table.append(QStringLiteral("%1 | %2 | %3 (%4) | %5 (%6)")
                         .arg(screen, -16)
                         .arg(dark ? "dark " : "light")
                         .arg(f.texts)
                         .arg(f.worstText, 0, 'f', 2)
                         .arg(f.controls)
                         .arg(f.worstControl, 0, 'f', 2));
        for (const QString& pair : f.pairs)
            pairs.append(QStringLiteral("%1, %2 | %3").arg(screen, dark ? "dark" : "light", pair));
        // Every screen must show at least one text, so a blank grab cannot pass.
        QVERIFY(f.texts > 0);
        // All faults of a row are reported together rather than stopping at the first one.
        if (!f.faults.isEmpty())
            QFAIL(qPrintable(f.faults.join(QLatin1Char('\n'))));
    }
};

ORV_TEST_MAIN(TestScreenContrast)
#include "tst_screen_contrast.moc"
