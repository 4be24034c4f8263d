#include "busy_button.h"

#include "spinning_indicator.h"

#include <QPixmap>

namespace orv {

BusyButton::BusyButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent), icon_(icon), text_(text),
      spinner_(new SpinningIndicator(18, QColor(), this)) {
    setAccessibleName(text);
    spinner_->hide();
}

void BusyButton::setBusy(bool busy) {
    busy_ = busy;
    setEnabled(!busy);
    if (icon_.isNull()) {
        setText(busy ? QString() : text_);
    } else {
        // A blank of the symbol's size keeps the label where it stands.
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        setIcon(busy ? QIcon(blank) : icon_);
    }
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
    const int content = iconSize().width() + 4 + fontMetrics().horizontalAdvance(text_);
    const int iconX = (width() - content) / 2;
    spinner_->move(iconX + (iconSize().width() - spinner_->width()) / 2, y);
}

} // namespace orv
