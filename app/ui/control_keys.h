#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace orv {

// The keys of the frame's controls, alike on every page:
// - Enter and Return (the keypad's Enter too) press a focused button as Space does: a card's
//   "保存", a busy button, a dialog's answer, a tool button, a switch, a row, a segment and a
//   pill alike. The toolkit's own push button takes them only as a dialog's default, and a tool
//   button or a check box never. Only the button the key is sent to, the focused one, is pressed:
//   Enter in a field goes on to the field's card or dialog, never to one of its buttons.
// - Escape in a drop-down's open list closes the list: the page's own Escape, which closes the
//   page, waits until no list is open.
class ControlKeys : public QObject {
    Q_OBJECT
public:
    // Watches every control inside `root`, for as long as `root` lives.
    explicit ControlKeys(QWidget* root);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pressesButton(QWidget* widget, QKeyEvent* key) const;
    bool keptForOpenList(QWidget* widget, QKeyEvent* key) const;

    QPointer<QWidget> root_;
};

} // namespace orv
