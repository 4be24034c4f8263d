#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace orv {

// What a yes/no question shows. The yes button is the emphasised one; `yesIsDanger` paints it in
// the theme's error colour.
struct ConfirmQuestion {
    QString objectName;
    QString title;
    QString text;
    QString noText;
    QString yesText;
    bool yesIsDanger = false;
};

// Asks inside the frame that holds `from`; `answered` gets true only for the yes button, false for
// the no button and for every other way of closing. Without a frame it answers false at once.
void askConfirm(QWidget* from, const ConfirmQuestion& question, std::function<void(bool)> answered);

// One message with a single "OK"; `closed` runs however the dialog closes.
void showNotice(QWidget* from, const QString& objectName, const QString& title, const QString& text,
                std::function<void()> closed);

} // namespace orv
