/*
 * Gives CoverableLayer an accessible interface that, while setCovered(true) holds, reports the
 * layer invisible and offscreen and shows assistive tools no children. The constructor installs
 * the factory once; setCovered announces the change only when the value really changes.
 */
#include "coverable_layer.h"

#include <QAccessibleWidget>

namespace orv {

namespace {

class LayerAccessible final : public QAccessibleWidget {
public:
    explicit LayerAccessible(CoverableLayer* layer) : QAccessibleWidget(layer) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (layer()->isCovered()) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    // Each child query answers as for an empty layer when covered, so a screen reader can reach
    // nothing inside it by index or by point.
    int childCount() const override {
        return layer()->isCovered() ? 0 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        return layer()->isCovered() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return layer()->isCovered() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return layer()->isCovered() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

private:
    CoverableLayer* layer() const { return static_cast<CoverableLayer*>(widget()); }
};

QAccessibleInterface* layerInterface(const QString& key, QObject* object) {
    // The toolkit also asks with this class name for a subclass, so the cast holds for one too.
    if (key == QLatin1String(CoverableLayer::staticMetaObject.className()))
        return new LayerAccessible(static_cast<CoverableLayer*>(object));
    return nullptr;
}

} // namespace

CoverableLayer::CoverableLayer(QWidget* parent) : QWidget(parent) {
    // The first layer made installs the factory; the static's one-time initialisation keeps later
    // layers from adding it again.
    static const bool installed = [] {
        QAccessible::installFactory(layerInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

void CoverableLayer::setCovered(bool covered) {
    if (covered == covered_)
        return;
    covered_ = covered;
    // The event names only the flags that changed; tools read their new values from state().
    QAccessible::State changed;
    changed.invisible = true;
    changed.offscreen = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace orv
