#pragma once

#include "ui/symbol_icon.h"

#include <QPushButton>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace orv {

// A row of a card's list that opens or does something: an optional symbol, its title (and a
// subtitle), whatever the row shows at its right end, and a chevron. The program's style draws its
// hover and pressed layers and its focus ring; the mouse, Space, Enter (the frame's
// `ControlKeys`) and the accessible press action choose it. While disabled every text and symbol of
// the row takes the hint colour, so that it reads plainly as out of use.
class PressableRow : public QPushButton {
    Q_OBJECT
public:
    struct Parts {
        QString title;
        QString subtitle;
        std::optional<Symbol> symbol;
        bool chevron = true;
    };

    explicit PressableRow(const Parts& parts, QWidget* parent = nullptr);

    // What the row shows at its right end, before the chevron.
    QHBoxLayout* trailing() const { return trailing_; }
    QLabel* title() const { return title_; }
    QWidget* chevron() const { return chevron_; }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showEnabled();

    QLabel* title_;
    QHBoxLayout* trailing_;
    QWidget* chevron_ = nullptr;
};

} // namespace orv
