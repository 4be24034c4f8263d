#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace orv {

// A control whose work runs is busy, not disabled: a disabled control hands the keyboard focus to
// the next one in the chain, so that the user's next key (a second Return to retry, a Down) would
// change another card's value. A busy control keeps the focus, is drawn as out of use by the
// program's style, and no click, pressing key, arrow or assistive action reaches it until its work
// ends. Tab, Shift+Tab and Escape still leave it, as from any other control.
void setControlBusy(QWidget* control, bool busy);
bool isControlBusy(const QWidget* control);

// An assistive tool hears a busy button as busy and unavailable, and its press action is gone
// meanwhile. Called when the button is made, before anything asks for its accessible interface.
void reportBusyToAssistiveTools(QAbstractButton* button);

// Holds back the input of every busy control inside `root`, for as long as `root` lives.
class BusyControls : public QObject {
    Q_OBJECT
public:
    explicit BusyControls(QWidget* root);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> root_;
};

} // namespace orv
