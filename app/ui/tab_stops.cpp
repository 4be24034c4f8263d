#include "tab_stops.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>

namespace orv {

TabStops::TabStops(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool TabStops::eventFilter(QObject* watched, QEvent* event) {
    // Polished before it is first shown, so the area is out of the chain before Tab can reach it.
    if (event->type() != QEvent::Polish || !watched->isWidgetType())
        return false;
    auto* area = qobject_cast<QScrollArea*>(watched);
    if (area != nullptr && (area->focusPolicy() & Qt::TabFocus))
        area->setFocusPolicy(Qt::NoFocus);
    return false;
}

} // namespace orv
