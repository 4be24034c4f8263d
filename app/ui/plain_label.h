#pragma once

#include <QLabel>

namespace orv {

// The program's label: it shows its text as plain text, character for character. A label left
// to guess would render anything that looks like markup, and a camera's name, a network's SSID,
// a file name or an error quoting any of them can look like markup on purpose: an image tag makes
// the label read whatever file it names. Every label is made as one of these, so a new one cannot
// get it wrong; one that really shows markup builds it from escaped parts.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

} // namespace orv
