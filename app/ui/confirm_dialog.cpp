#include "confirm_dialog.h"

#include "dialog_host.h"
#include "ui/theme/theme_follower.h"

#include <QLabel>
#include <QPushButton>

namespace orv {

namespace {

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

void askConfirm(QWidget* from, const ConfirmQuestion& question,
                std::function<void(bool)> answered) {
    DialogHost* host = DialogHost::of(from);
    if (host == nullptr) {
        answered(false);
        return;
    }
    auto* card = new DialogCard(question.title);
    card->setObjectName(question.objectName);
    card->content()->addWidget(textLabel(question.text, card));
    QPushButton* no = card->addButton(question.noText);
    QPushButton* yes = card->addButton(question.yesText, true);
    if (question.yesIsDanger)
        followTheme(yes, [yes](const ColorScheme& roles) {
            QPalette palette = yes->palette();
            if (palette.color(QPalette::Button) == roles.error)
                return;
            palette.setColor(QPalette::Button, roles.error);
            palette.setColor(QPalette::ButtonText, roles.onError);
            yes->setPalette(palette);
        });
    OverlayDialog* dialog = host->show(card);
    QObject::connect(no, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog] { dialog->done(2); });
    QObject::connect(dialog, &OverlayDialog::finished, dialog,
                     [answered = std::move(answered)](int result) { answered(result == 2); });
}

void showNotice(QWidget* from, const QString& objectName, const QString& title, const QString& text,
                std::function<void()> closed) {
    DialogHost* host = DialogHost::of(from);
    if (host == nullptr) {
        closed();
        return;
    }
    auto* card = new DialogCard(title);
    card->setObjectName(objectName);
    card->content()->addWidget(textLabel(text, card));
    QPushButton* ok = card->addButton(QStringLiteral("OK"), true);
    OverlayDialog* dialog = host->show(card);
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    QObject::connect(dialog, &OverlayDialog::finished, dialog,
                     [closed = std::move(closed)](int) { closed(); });
}

} // namespace orv
