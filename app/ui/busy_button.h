#pragma once

#include "ui/theme/color_scheme.h"

#include <QIcon>
#include <QPushButton>
#include <functional>

namespace orv {

class SpinningIndicator;

// A button whose symbol (or, for a label-only button, whose label) gives way to a small
// spinning indicator while its work runs; it is busy meanwhile (it keeps the focus and takes no
// press) and keeps its accessible name.
// The symbol is drawn again in the theme's colours at every switch.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    using SymbolOf = std::function<QIcon(const ColorScheme&)>;

    BusyButton(SymbolOf symbol, const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();

    void showSymbol();

    SymbolOf symbol_;
    QIcon icon_;
    QString text_;
    SpinningIndicator* spinner_;
    bool busy_ = false;
};

} // namespace orv
