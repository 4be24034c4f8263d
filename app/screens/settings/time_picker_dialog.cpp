/*
 * Builds a modal time card with a time field and Cancel and OK buttons, shows it through the
 * dialog host found from the calling widget, and returns the open dialog without waiting; only OK
 * reports the chosen hour and minute to the callback.
 */
#include "time_picker_dialog.h"

#include "ui/dialog_host.h"

#include <QTimeEdit>

namespace orv {

OverlayDialog* showTimePicker(QWidget* from, TimeOfDay initial,
                              std::function<void(TimeOfDay)> onPicked) {
    DialogHost* host = DialogHost::of(from);
    // Without a host nothing is built and the callback is never called.
    if (host == nullptr)
        return nullptr;
    // The picker is the toolkit's, so its texts are the toolkit's English ones.
    auto* card = new DialogCard(QStringLiteral("Select time"));
    card->setObjectName(QStringLiteral("timePicker"));
    auto* edit = new QTimeEdit(QTime(initial.hour, initial.minute), card);
    edit->setObjectName(QStringLiteral("timeEdit"));
    edit->setAccessibleName(QStringLiteral("Time"));
    edit->setLocale(from->locale());
    // Shows twelve hours with an AM/PM marker; the value itself stays a 24-hour QTime.
    edit->setDisplayFormat(QStringLiteral("h:mm AP"));
    edit->setMinimumWidth(200);
    QFont font = edit->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    edit->setFont(font);
    card->content()->addWidget(edit);
    QPushButton* cancel = card->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    OverlayDialog* dialog = host->show(card);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog, edit, onPicked = std::move(onPicked)] {
                         const QTime picked = edit->time();
                         onPicked(TimeOfDay{picked.hour(), picked.minute()});
                         dialog->done(1);
                     });
    return dialog;
}

} // namespace orv
