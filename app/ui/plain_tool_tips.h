#pragma once

#include <QObject>

namespace orv {

// Shows every widget's tool tip as plain text. The toolkit guesses whether a tool tip is markup,
// with no way to tell it otherwise, and a tool tip may repeat text from a camera or the network
// (a MAC line cut short shows the whole line in its tip). So the tip is handed over as markup
// built from the escaped text, which the toolkit then shows character for character; the widgets
// keep their tool tips as the plain text they were given.
class PlainToolTips : public QObject {
    Q_OBJECT
public:
    // Watches the whole application for as long as `owner` lives.
    explicit PlainToolTips(QObject* owner);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // What the toolkit is handed so that it shows `plain` as it stands, blanks and line breaks
    // included.
    static QString markupOf(const QString& plain);
};

} // namespace orv
