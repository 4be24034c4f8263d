#include "busy_controls.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>

namespace orv {

namespace {

const char* const busyProperty = "orvBusy";
const char* const reportsBusyProperty = "orvReportsBusy";

// The keys that press a focused button, and the arrows, which on a button of a group choose its
// neighbour and elsewhere move the focus on. Tab, Shift+Tab and Escape go on as from an idle
// control.
bool heldKey(const QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return false;
    }
}

bool isHeldInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return heldKey(static_cast<const QKeyEvent*>(event));
    default:
        return false;
    }
}

// A button as the toolkit reports one, which also tells that it is busy.
class BusyAwareButton final : public QAccessibleWidget {
public:
    explicit BusyAwareButton(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        QString out = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && out.isEmpty())
            out = button()->text().remove(QLatin1Char('&'));
        return out;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        if (isControlBusy(widget())) {
            state.busy = true;
            state.disabled = true;
        }
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled() && !isControlBusy(widget())) {
            names << pressAction();
            if (button()->isCheckable())
                names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name != pressAction() && name != toggleAction())
            return QAccessibleWidget::doAction(name);
        if (widget()->isEnabled() && !isControlBusy(widget()))
            button()->click();
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() || name == toggleAction())
            return {QStringLiteral("Space"), QStringLiteral("Enter")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* busyAwareInterface(const QString& key, QObject* object) {
    // Asked once per class of the object's ancestry: answered for its own class only.
    if (key != QLatin1String(object->metaObject()->className()) ||
        !object->property(reportsBusyProperty).toBool())
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new BusyAwareButton(button) : nullptr;
}

} // namespace

void setControlBusy(QWidget* control, bool busy) {
    if (isControlBusy(control) == busy)
        return;
    control->setProperty(busyProperty, busy);
    // A press begun before the work started is no press of it.
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && busy)
        button->setDown(false);
    control->update();
    QAccessible::State changed;
    changed.busy = true;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

bool isControlBusy(const QWidget* control) {
    return control != nullptr && control->property(busyProperty).toBool();
}

void reportBusyToAssistiveTools(QAbstractButton* button) {
    static const bool installed = [] {
        QAccessible::installFactory(busyAwareInterface);
        return true;
    }();
    Q_UNUSED(installed);
    button->setProperty(reportsBusyProperty, true);
    // The toolkit's base button, made before this, may have had its interface made already (a
    // change of its text is announced, and announcing asks for the interface): the next ask makes
    // the one that reports busy.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
        made != nullptr && dynamic_cast<BusyAwareButton*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

BusyControls::BusyControls(QWidget* root) : QObject(root), root_(root) {
    qApp->installEventFilter(this);
}

bool BusyControls::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || !isHeldInput(event) || root_ == nullptr)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!isControlBusy(widget) || !root_->isAncestorOf(widget))
        return false;
    event->accept();
    return true;
}

} // namespace orv
