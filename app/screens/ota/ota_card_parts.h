#pragma once

#include "ui/symbol_icon.h"
#include "ui/theme/color_scheme.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace orv {

// A text line of a card, wrapped in phrases, readable by its text; `small` for log and byte lines.
QLabel* textLine(const QString& text, QWidget* parent, bool small = false);
// A new text for a line made by `textLine`: only a changed text is set, so an unchanged line
// costs nothing on a state that changed elsewhere.
void setLineText(QLabel* label, const QString& text);
// The role a line's text or symbol is shown in, from now on and through every theme switch.
void setLineRole(QWidget* line, RoleOf role);

// A symbol in a fixed 22-pixel square, so that lines beside it keep their place; drawn in the
// text colour of its palette.
SymbolView* iconLabel(Symbol symbol, QWidget* parent);

// A thin bar: filled to `fraction` (0 to 1) when it has one, else without a fixed position.
// `animate` false keeps an open bar still, for tests whose driver waits for a quiet loop.
QProgressBar* busyBar(std::optional<double> fraction, bool animate, QWidget* parent);
void setBarFraction(QProgressBar* bar, std::optional<double> fraction, bool animate);

// A label of medium weight on the left, its value wrapping beside it.
class OtaInfoRow : public QWidget {
    Q_OBJECT
public:
    OtaInfoRow(const QString& label, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;

private:
    QLabel* value_;
};

} // namespace orv
