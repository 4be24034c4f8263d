#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QWidget>

class QPainter;

namespace orv {

// The flat symbols our screens show, drawn with the painter so that they need no icon font and
// look alike on every platform.
enum class Symbol {
    back,
    refresh,
    restart,
    edit,
    camera,
    cameraOff,
    checkCircle,
    chevron,
    settings,
    search,
    done,
    usb,
    wifi,
    syncProblem,
    cloudOff,
    cloudDownload,
    downloadDone,
    systemUpdate,
    restore,
    info,
    help,
    error,
    block,
    cancel,
    document,
};

// Draws `symbol` into `box` (any size; the symbols are drawn on a 24 × 24 grid) in `color`;
// `onColor` is what a filled symbol draws its inner mark in.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color,
                 const QColor& onColor);

// An icon that draws `symbol` each time it is painted, in the colour `role` has at that moment in
// `owner`'s palette (the application's while there is no owner), from the disabled group for a
// disabled control: a change of theme reaches it at its next paint.
QIcon symbolIcon(Symbol symbol, QPalette::ColorRole role, const QWidget* owner);

// The same in one fixed colour, for marks whose colour is no palette role.
QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 24);

// A symbol standing on its own, painted in its palette role's colour at every paint.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(Symbol symbol, int size, QPalette::ColorRole role, QWidget* parent = nullptr);

    Symbol symbol() const { return symbol_; }
    QPalette::ColorRole role() const { return role_; }
    void setSymbol(Symbol symbol, QPalette::ColorRole role);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    QPalette::ColorRole role_;
};

} // namespace orv
