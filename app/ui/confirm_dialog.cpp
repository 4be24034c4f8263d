/*
 * Builds two stock overlay dialogs, a yes/no question and a one-button notice, on the DialogHost
 * of the frame that holds the caller's widget. Each fills a DialogCard with a wrapped label sized
 * by textLabel, adds its buttons, shows the card and turns the dialog's finished result into one
 * call of the caller's callback.
 */
#include "confirm_dialog.h"

#include "dialog_host.h"
#include "plain_label.h"
#include "ui/theme/app_style.h"
#include "ui/wrapped_text.h"

#include <QPushButton>

namespace orv {

namespace {

// As wide as the toolkit lets a dialog grow, so that a sentence takes few lines.
constexpr int sentenceDialogWidth = 560;

QLabel* textLabel(const QString& text, DialogCard* card) {
    auto* label = new PlainLabel(keptInPhrases(text), card);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setAccessibleName(text);
    label->setWordWrap(true);
    // The layout's side margins and the frame on both sides, added so that the longest line fits
    // without wrapping.
    const int margins = card->layout()->contentsMargins().left() +
                        card->layout()->contentsMargins().right() + 2 * card->frameWidth();
    int natural = 0;
    for (const QString& line : text.split(u'\n'))
        natural = std::max(natural, label->fontMetrics().horizontalAdvance(line));
    // The longest line plus margins and a spare pixel, capped: a 700-pixel line with 50 of margins
    // asks for 560 and wraps, a 200-pixel one asks for 251.
    card->setPreferredWidth(std::min(natural + margins + 1, sentenceDialogWidth));
    return label;
}

} // namespace

void askConfirm(QWidget* from, const ConfirmQuestion& question,
                std::function<void(bool)> answered) {
    DialogHost* host = DialogHost::of(from);
    // With no host no dialog can show, so the callback still runs once, with false.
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
        setButtonLook(yes, ButtonLook::danger);
    OverlayDialog* dialog = host->show(card);
    QObject::connect(no, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    // Results 1 and 2 tell no from yes; the barrier and Escape close with 0, so only 2 counts as
    // yes.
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
    // The result is ignored: the OK button, the barrier and Escape all end in the same call.
    QObject::connect(dialog, &OverlayDialog::finished, dialog,
                     [closed = std::move(closed)](int) { closed(); });
}

} // namespace orv
