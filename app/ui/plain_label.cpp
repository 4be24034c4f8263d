#include "plain_label.h"

namespace orv {

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

// The format comes first: a text given to the base's constructor would already be parsed.
PlainLabel::PlainLabel(const QString& text, QWidget* parent) : PlainLabel(parent) {
    setText(text);
}

} // namespace orv
