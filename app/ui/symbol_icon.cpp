/*
 * Draws the program's flat symbols as QPainter strokes on a 24 × 24 grid and offers them in three
 * forms. `paintSymbol` scales the grid into any box, and `draw` chooses the strokes for each
 * `Symbol`. The role-based `symbolIcon` returns an icon whose engine looks up its colour at every
 * paint, in the owner's palette or else the application's, so a theme change appears at the next
 * paint. The colour-based `symbolIcon` instead renders two fixed pixmaps at 1× and 2×.
 * `SymbolView` paints one symbol as a widget, using the disabled colour group while it is
 * disabled.
 */
#include "symbol_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QtMath>
#include <functional>

namespace orv {

namespace {

QPointF onCircle(QPointF centre, qreal radius, qreal degrees) {
    const qreal a = qDegreesToRadians(degrees);
    // Angles run counter-clockwise from three o'clock, and y grows downward, hence the minus on
    // the sine. At 90° and radius 7 around (12, 12), the point is (12, 5), straight above the
    // centre.
    return centre + QPointF(radius * qCos(a), -radius * qSin(a));
}

// An arc with an arrow head at its end; angles counter-clockwise from three o'clock.
void arrowArc(QPainter& p, QPointF centre, qreal radius, qreal from, qreal span) {
    // `drawArc` takes sixteenths of a degree, and a positive span runs counter-clockwise.
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.drawArc(box, int(from * 16), int(span * 16));
    const qreal end = from + span;
    const QPointF tip = onCircle(centre, radius, end);
    // The head points along the arc's direction at its end.
    const qreal along = qDegreesToRadians(end + (span > 0 ? 90.0 : -90.0));
    const QPointF direction(qCos(along), -qSin(along));
    const QPointF normal(-direction.y(), direction.x());
    p.drawPolyline(
        QPolygonF({tip - 4 * direction + 3.2 * normal, tip, tip - 4 * direction - 3.2 * normal}));
}

QPainterPath cloud() {
    // The three arcs are joined by the straight lines that `arcTo` adds from the current point to
    // each arc's start. `closeSubpath` then draws the flat bottom back to (7, 19).
    QPainterPath path;
    path.moveTo(7, 19);
    path.arcTo(QRectF(2, 11, 8, 8), 270, -180);
    path.arcTo(QRectF(5, 5, 12, 12), 160, -150);
    path.arcTo(QRectF(14, 10, 8, 9), 90, -180);
    path.closeSubpath();
    return path;
}

void mark(QPainter& p, const QColor& onColor, const std::function<void()>& draw) {
    // The inner mark gets its own pen and no brush. `save` and `restore` return the painter to the
    // symbol's own settings.
    p.save();
    p.setPen(QPen(onColor, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw();
    p.restore();
}

void draw(QPainter& p, Symbol symbol, const QColor& color, const QColor& onColor) {
    // Every case starts from this 2-unit round-capped pen. Cases that change the brush or pen end
    // right after, and `paintSymbol`'s `restore` undoes the change.
    const QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF centre(12, 12);
    switch (symbol) {
    case Symbol::back:
        p.drawLine(QPointF(20, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case Symbol::refresh:
        // Refresh runs 290° counter-clockwise and ends at three o'clock. Restart runs 300°
        // clockwise, from 240° to -60°.
        arrowArc(p, centre, 7, -290, 290);
        break;
    case Symbol::restart:
        arrowArc(p, centre, 7, 240, -300);
        break;
    case Symbol::edit:
        p.drawPolygon(QPolygonF(
            {QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}));
        p.drawLine(QPointF(13.5, 6.5), QPointF(17.5, 10.5));
        break;
    case Symbol::camera:
    case Symbol::cameraOff:
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawPolyline(
            QPolygonF({QPointF(8, 7), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(16, 7)}));
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        if (symbol == Symbol::cameraOff)
            p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Symbol::checkCircle:
        // A filled disc with no outline. The tick is drawn over it in `onColor`, so it shows
        // against the fill.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(centre, 10, 10);
        mark(p, onColor, [&] {
            p.drawPolyline(QPolygonF({QPointF(7, 12.5), QPointF(10.5, 16), QPointF(17, 8.5)}));
        });
        break;
    case Symbol::chevron:
        p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
        break;
    case Symbol::settings: {
        QPainterPath gear;
        // There are eight teeth, one every 45°, each a radial line from radius 6.5 to 9.5. They
        // are drawn with a 3.2-wide flat-capped pen; the normal pen then comes back for the rim
        // and the hub.
        for (int i = 0; i < 8; ++i) {
            gear.moveTo(onCircle(centre, 6.5, i * 45.0));
            gear.lineTo(onCircle(centre, 9.5, i * 45.0));
        }
        p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(gear);
        p.setPen(pen);
        p.drawEllipse(centre, 6.5, 6.5);
        p.drawEllipse(centre, 2.5, 2.5);
        break;
    }
    case Symbol::search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case Symbol::done:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case Symbol::usb:
        // The plug's trident: a stem, a round and a square branch, the arrow on top.
        p.drawLine(QPointF(12, 4), QPointF(12, 18));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(12, 3.5), QPointF(14.5, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(12, 15), QPointF(7, 12), QPointF(7, 9.5)}));
        p.drawPolyline(QPolygonF({QPointF(12, 13), QPointF(17, 10), QPointF(17, 8)}));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19.5), 2, 2);
        p.drawEllipse(QPointF(7, 8), 1.5, 1.5);
        p.drawRect(QRectF(15.5, 5, 3, 3));
        break;
    case Symbol::wifi: {
        const QPointF base(12, 19);
        // Three arcs from 45° to 135° share a centre at (12, 19). The largest, radius 14, reaches
        // up to y = 5.
        for (const qreal radius : {5.0, 9.5, 14.0})
            p.drawArc(QRectF(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius), 45 * 16,
                      90 * 16);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(base, 1.8, 1.8);
        break;
    }
    case Symbol::syncProblem:
        arrowArc(p, centre, 8, 110, 140);
        arrowArc(p, centre, 8, 290, 140);
        p.drawLine(QPointF(12, 8), QPointF(12, 12.5));
        // With the round-capped 2-unit pen, a single point draws as a dot.
        p.drawPoint(QPointF(12, 15.8));
        break;
    case Symbol::cloudOff:
        p.drawPath(cloud());
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case Symbol::cloudDownload:
        p.drawPath(cloud());
        p.drawLine(QPointF(12, 10), QPointF(12, 16));
        p.drawPolyline(QPolygonF({QPointF(9.5, 13.5), QPointF(12, 16), QPointF(14.5, 13.5)}));
        break;
    case Symbol::downloadDone:
        p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(10, 15), QPointF(18, 7)}));
        p.drawLine(QPointF(5, 19.5), QPointF(19, 19.5));
        break;
    case Symbol::systemUpdate:
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2, 2);
        p.drawLine(QPointF(12, 7), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(9, 12), QPointF(12, 15), QPointF(15, 12)}));
        break;
    case Symbol::restore:
        arrowArc(p, QPointF(13, 12), 8, -160, -250);
        p.drawPolyline(QPolygonF({QPointF(13, 8), QPointF(13, 12), QPointF(16, 14)}));
        break;
    case Symbol::info:
        p.drawEllipse(centre, 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.drawPoint(QPointF(12, 7.8));
        break;
    case Symbol::help: {
        p.drawEllipse(centre, 9, 9);
        QPainterPath question;
        question.moveTo(9.5, 9.5);
        question.cubicTo(9.5, 6.5, 14.5, 6.5, 14.5, 9.5);
        question.cubicTo(14.5, 11.5, 12, 11.5, 12, 13.5);
        p.drawPath(question);
        p.drawPoint(QPointF(12, 16.5));
        break;
    }
    case Symbol::error:
        p.drawEllipse(centre, 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13));
        p.drawPoint(QPointF(12, 16.3));
        break;
    case Symbol::block:
        p.drawEllipse(centre, 9, 9);
        // The slash joins opposite points of the rim, at 135° and -45°, so it passes through the
        // centre.
        p.drawLine(onCircle(centre, 9, 135), onCircle(centre, 9, -45));
        break;
    case Symbol::cancel:
        p.drawEllipse(centre, 9, 9);
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
        break;
    case Symbol::document:
        p.drawPolygon(QPolygonF(
            {QPointF(6, 3), QPointF(14, 3), QPointF(18, 7), QPointF(18, 21), QPointF(6, 21)}));
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 7), QPointF(18, 7)}));
        p.drawLine(QPointF(9, 12), QPointF(15, 12));
        p.drawLine(QPointF(9, 16), QPointF(15, 16));
        break;
    }
}

// The colour a filled symbol draws its inner mark in: the text colour that goes on `role`.
QPalette::ColorRole onRole(QPalette::ColorRole role) {
    // Any role without a listed pair, such as WindowText, draws its inner mark in Base.
    switch (role) {
    case QPalette::Highlight:
        return QPalette::HighlightedText;
    case QPalette::Button:
        return QPalette::ButtonText;
    default:
        return QPalette::Base;
    }
}

// Draws at every request, so that nothing of an earlier theme is kept.
class SymbolEngine final : public QIconEngine {
public:
    // `owner_` is a QPointer, so an owner destroyed after the icon was made reads as null. The
    // engine then falls back to the application palette.
    SymbolEngine(Symbol symbol, QPalette::ColorRole role, const QWidget* owner)
        : symbol_(symbol), role_(role), owner_(owner), hasOwner_(owner != nullptr) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = hasOwner_ && owner_ ? owner_->palette() : QApplication::palette();
        // Disabled, a symbol takes the disabled text colour of what it stands on, as the
        // label beside it does: a button's for every role but the page's own text.
        const bool disabled = mode == QIcon::Disabled;
        // Enabled, the given role is kept. Disabled, any role but WindowText becomes ButtonText
        // from the Disabled group. A disabled Highlight icon, for example, takes the disabled
        // ButtonText colour.
        const QPalette::ColorRole role =
            !disabled || role_ == QPalette::WindowText ? role_ : QPalette::ButtonText;
        const QPalette::ColorGroup group = disabled ? QPalette::Disabled : QPalette::Active;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The inner-mark colour comes from the role's pair in the same group. Highlight, for
        // example, pairs with HighlightedText.
        paintSymbol(*painter, symbol_, rect, palette.color(group, role),
                    palette.color(group, onRole(role)));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The pixmap starts transparent and is drawn through `paint`, so a pixmap request and a
        // direct paint produce the same strokes.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // The drawing scales to any box, so any requested size can be met exactly.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    // The copy keeps the same symbol, role and owner pointer, so it still reads the owner's
    // palette at paint time.
    QIconEngine* clone() const override { return new SymbolEngine(*this); }

    QString key() const override { return QStringLiteral("orv.symbol"); }

private:
    Symbol symbol_;
    QPalette::ColorRole role_;
    QPointer<const QWidget> owner_;
    bool hasOwner_;
};

} // namespace

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color,
                 const QColor& onColor) {
    painter.save();
    // The grid is translated to the box's corner, then scaled per axis. For a 48 × 48 box at (10,
    // 10), the scale is 2, and grid point (12, 12) lands at (34, 34). A box that isn't square
    // stretches the symbol.
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    draw(painter, symbol, color, onColor);
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, QPalette::ColorRole role, const QWidget* owner) {
    return QIcon(new SymbolEngine(symbol, role, owner));
}

QIcon symbolIcon(Symbol symbol, const QColor& color, int size) {
    QIcon icon;
    // Each pixmap is tagged with its device pixel ratio, so QIcon can pick the 2× one on
    // high-density screens. The inner-mark colour is fixed at white.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, symbol, QRectF(0, 0, size, size), color, Qt::white);
        // Painting ends before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

SymbolView::SymbolView(Symbol symbol, int size, QPalette::ColorRole role, QWidget* parent)
    : QWidget(parent), symbol_(symbol), role_(role) {
    setFixedSize(size, size);
    // Mouse events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(Symbol symbol, QPalette::ColorRole role) {
    symbol_ = symbol;
    role_ = role;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disabled group is used while the view is disabled, so the symbol dims with the controls
    // around it.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    paintSymbol(painter, symbol_, rect(), palette().color(group, role_),
                palette().color(group, onRole(role_)));
}

} // namespace orv
