#pragma once

#include "ui/plain_label.h"

namespace orv {

// Japanese may wrap between any two characters. This gives the text back in phrases that end at
// a comma, a full stop or a question mark, or at a blank between Japanese and a word in Latin
// letters, joined inside so that a line never ends within a phrase: a name such as "Wi-Fi HaLow"
// and a number with its unit ("約 30 秒") stay on one line.
QString keptInPhrases(const QString& text);

// A paragraph of plain text that wraps at the width it is given, line by line with room between
// the lines: in whole phrases (keptInPhrases) where they fit, else also where a word ends after
// its kana ending, never inside a word that fits on a line; with word wrap off it is one line.
// `text()` is the text as set: the joints exist only in what is drawn.
class WrappedText : public PlainLabel {
    Q_OBJECT
public:
    // The room between two lines, as a part of the font's line height.
    static constexpr qreal lineGap = 0.4;

    explicit WrappedText(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The lines as the text is shown at its present width, without the joints.
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int naturalWidth() const;
};

} // namespace orv
