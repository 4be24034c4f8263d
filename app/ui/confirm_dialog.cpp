#include "confirm_dialog.h"

#include "dialog_host.h"
#include "plain_label.h"
#include "ui/theme/theme_follower.h"

#include <QPushButton>

namespace orv {

namespace {

// As wide as the toolkit lets a dialog grow, so that a sentence takes few lines.
constexpr int sentenceDialogWidth = 560;

// Japanese may wrap between any two characters. The text is shown in phrases that end at a
// comma, a full stop or a question mark, or at a blank between Japanese and a word in Latin
// letters, joined inside so that a line never ends within a phrase: a name such as
// "Wi-Fi HaLow" and a number with its unit ("約 30 秒") stay on one line.
QString keptInPhrases(const QString& text) {
    static const QString phraseEnds = QStringLiteral("、。？！\n");
    const QChar joiner(0x2060);
    const auto latin = [&](qsizetype at) {
        return at >= 0 && at < text.size() && text.at(at).unicode() < 0x80;
    };
    const auto digit = [&](qsizetype at) {
        return at >= 0 && at < text.size() && text.at(at).isDigit();
    };
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool last = i + 1 == text.size();
        if (c == u' ') {
            const bool joined = (latin(i - 1) && latin(i + 1)) || digit(i - 1) || digit(i + 1);
            out += joined ? QChar(QChar::Nbsp) : c;
            continue;
        }
        out += c;
        if (last || phraseEnds.contains(c) || text.at(i + 1) == u' ' || text.at(i + 1) == u'\n' ||
            c.isHighSurrogate())
            continue;
        out += joiner;
    }
    return out;
}

QLabel* textLabel(const QString& text, DialogCard* card) {
    auto* label = new PlainLabel(keptInPhrases(text), card);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setAccessibleName(text);
    label->setWordWrap(true);
    const int margins = card->layout()->contentsMargins().left() +
                        card->layout()->contentsMargins().right() + 2 * card->frameWidth();
    int natural = 0;
    for (const QString& line : text.split(u'\n'))
        natural = std::max(natural, label->fontMetrics().horizontalAdvance(line));
    card->setPreferredWidth(std::min(natural + margins + 1, sentenceDialogWidth));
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
