/*
 * Swaps a push button's symbol, or its label when it has none, for a spinner while setBusy(true)
 * holds. setBusy marks the control busy, blanks the symbol or the text, and shows the spinner.
 * placeSpinner sets the spinner over the symbol's slot, or the button's centre, on each busy
 * change and resize.
 */
#include "busy_button.h"

#include "busy_controls.h"
#include "spinning_indicator.h"
#include "ui/theme/theme_follower.h"

#include <QPixmap>

namespace orv {

BusyButton::BusyButton(SymbolOf symbol, const QString& text, QWidget* parent)
    : QPushButton(text, parent), symbol_(std::move(symbol)), text_(text),
      spinner_(new SpinningIndicator(18, QColor(), this)) {
    setAccessibleName(text);
    reportBusyToAssistiveTools(this);
    spinner_->hide();
    if (symbol_)
        followTheme(this, [this](const ColorScheme& roles) {
            icon_ = symbol_(roles);
            showSymbol();
        });
}

void BusyButton::showSymbol() {
    if (icon_.isNull())
        return;
    // A blank of the symbol's size keeps the label where it stands.
    QPixmap blank(iconSize());
    blank.fill(Qt::transparent);
    setIcon(busy_ ? QIcon(blank) : icon_);
}

void BusyButton::setBusy(bool busy) {
    busy_ = busy;
    setControlBusy(this, busy);
    // A label-only button blanks its text, and text_ keeps the label to put back.
    if (icon_.isNull())
        setText(busy ? QString() : text_);
    else
        showSymbol();
    spinner_->setVisible(busy);
    placeSpinner();
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void BusyButton::placeSpinner() {
    const int y = (height() - spinner_->height()) / 2;
    if (icon_.isNull()) {
        spinner_->move((width() - spinner_->width()) / 2, y);
        return;
    }
    // Icon, a 4-pixel gap and the text: for width 200, an icon 16 wide, text 60 and a spinner 18
    // wide, content is 80, iconX 60, spinner x 59.
    const int content = iconSize().width() + 4 + fontMetrics().horizontalAdvance(text_);
    const int iconX = (width() - content) / 2;
    spinner_->move(iconX + (iconSize().width() - spinner_->width()) / 2, y);
}

} // namespace orv
