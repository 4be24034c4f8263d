#include "wrapped_text.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace orv {

namespace {

bool hiragana(QChar c) {
    return c.unicode() >= 0x3041 && c.unicode() <= 0x309F;
}

// `words`: a phrase may also end where a run of kana endings gives way to a new word (a kanji, a
// katakana or a Latin word, an opening bracket), as "転送されません（自動の|定期撮像" does.
QString joined(const QString& text, bool words) {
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
            const bool joinedHere = (latin(i - 1) && latin(i + 1)) || digit(i - 1) || digit(i + 1);
            out += joinedHere ? QChar(QChar::Nbsp) : c;
            continue;
        }
        out += c;
        if (last || phraseEnds.contains(c) || text.at(i + 1) == u' ' || text.at(i + 1) == u'\n' ||
            c.isHighSurrogate())
            continue;
        const QChar next = text.at(i + 1);
        if (words && hiragana(c) && !hiragana(next) && next != u'ー' &&
            !phraseEnds.contains(next) && next != u'）' && next != u'」')
            continue;
        out += joiner;
    }
    return out;
}

} // namespace

QString keptInPhrases(const QString& text) {
    return joined(text, false);
}

namespace {

// Lays the text out at `width` and gives the height it takes.
// Lays `shown` out at `width`; false when a line had to end inside a joined run.
bool layOutLines(QTextLayout& layout, const QString& shown, const QFont& font, Qt::Alignment align,
                 QTextOption::WrapMode mode, qreal width, qreal* height) {
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(mode);
    layout.setTextOption(option);
    const qreal gap = QFontMetricsF(font).height() * WrappedText::lineGap;
    bool fits = true;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        fits = fits && line.naturalTextWidth() <= width + 0.5;
        if (y > 0)
            y += gap;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    *height = y;
    return fits;
}

// Lays the text out at `width` and gives the height it takes: in whole phrases where they fit,
// else also between words; a text with a word wider than the line is wrapped as plain text.
qreal layOut(QTextLayout& layout, const QString& text, const QFont& font, Qt::Alignment align,
             bool wrap, qreal width) {
    const auto shown = [&](bool words) {
        return joined(text, words).replace(QLatin1Char('\n'), QChar::LineSeparator);
    };
    qreal height = 0;
    if (!wrap) {
        layOutLines(layout, shown(false), font, align, QTextOption::NoWrap, width, &height);
        return height;
    }
    if (layOutLines(layout, shown(false), font, align, QTextOption::WordWrap, width, &height))
        return height;
    if (layOutLines(layout, shown(true), font, align, QTextOption::WordWrap, width, &height))
        return height;
    // A word wider than the line (an address, a long name): the lines are filled as they come.
    QString plain = text;
    plain.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layOutLines(layout, plain, font, align, QTextOption::WrapAtWordBoundaryOrAnywhere, width,
                &height);
    return height;
}

} // namespace

WrappedText::WrappedText(const QString& text, QWidget* parent) : PlainLabel(text, parent) {
    setWordWrap(true);
    setAccessibleName(text);
}

int WrappedText::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    QTextLayout layout;
    const qreal inner = std::max(1, width - m.left() - m.right());
    return int(std::ceil(layOut(layout, text(), font(), alignment(), wordWrap(), inner))) +
           m.top() + m.bottom();
}

int WrappedText::naturalWidth() const {
    const QMargins m = contentsMargins();
    int natural = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        natural = std::max(natural, fontMetrics().horizontalAdvance(line));
    return natural + 1 + m.left() + m.right();
}

QSize WrappedText::sizeHint() const {
    // As wide as the text on one line, up to a width that reads well; the layout narrows it.
    const int width = wordWrap() ? std::min(naturalWidth(), fontMetrics().averageCharWidth() * 60)
                                 : naturalWidth();
    return {width, heightForWidth(width)};
}

// Narrow, so that a narrow window can have it; as tall as at its preferred width, since the
// layout asks the height for the width it gives (a minimum height taken at the narrow width would
// hold the room of many short lines).
QSize WrappedText::minimumSizeHint() const {
    const int width = wordWrap() ? fontMetrics().averageCharWidth() * 8 : naturalWidth();
    return {width, sizeHint().height()};
}

QStringList WrappedText::shownLines() const {
    QTextLayout layout;
    layOut(layout, text(), font(), alignment(), wordWrap(), contentsRect().width());
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        lines.append(layout.text()
                         .mid(line.textStart(), line.textLength())
                         .remove(QChar(0x2060))
                         .replace(QChar(QChar::Nbsp), u' ')
                         .replace(QChar::LineSeparator, u'\n'));
    }
    return lines;
}

void WrappedText::paintEvent(QPaintEvent*) {
    const QRect box = contentsRect();
    QTextLayout layout;
    const qreal height = layOut(layout, text(), font(), alignment(), wordWrap(), box.width());
    qreal top = box.top();
    if (alignment() & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += box.height() - height;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(box.left(), top));
}

} // namespace orv
