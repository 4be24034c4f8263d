#pragma once

#include <QObject>

class QWidget;

namespace orv {

// Tab stops only where something shows that the focus is there. A scroll area of the frame is a
// container: its content has the controls, and the area itself has no part of its own that could
// show the focus, so Tab passes it by (its content still scrolls by the keys of its controls and
// by the wheel). Pages that take the focus for their Escape take it when they open, or by a click,
// never by Tab.
class TabStops : public QObject {
    Q_OBJECT
public:
    // Watches every scroll area made while the application lives.
    explicit TabStops(QObject* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orv
