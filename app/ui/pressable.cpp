/*
 * Lets segment buttons and pressable frames be chosen alike by mouse, keyboard and assistive
 * tools. offerPressToAssistiveTools registers a factory once; asked for a class's interface, it
 * returns SegmentAccessible or FrameAccessible for those two classes and null for any other. Both
 * offer a press action, and a checkable segment also a toggle, that ends where a click ends.
 * PressableFrame turns a left release inside it, Space, Enter and that action into press, which
 * emits tapped.
 */
#include "pressable.h"

#include "segment_button.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace orv {

namespace {

// A segment: pressed or toggled, it is chosen the way a click chooses it, and it reports the
// checked state it shows.
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        QString out = QAccessibleWidget::text(kind);
        // A segment with no accessible name set is named by its visible text.
        if (kind == QAccessible::Name && out.isEmpty())
            out = button()->text();
        return out;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Read from the button at each query, so the reported state always matches what it shows.
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        // A disabled button offers no press or toggle, only the base class's actions.
        if (widget()->isEnabled()) {
            names << pressAction();
            if (button()->isCheckable())
                names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        // Press and toggle both go through click, which flips a checkable segment and emits the
        // same signals a mouse click does.
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() || name == toggleAction())
            return {QStringLiteral("Space"), QStringLiteral("Enter")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

class FrameAccessible final : public QAccessibleWidget {
public:
    explicit FrameAccessible(PressableFrame* frame)
        : QAccessibleWidget(frame, QAccessible::Button) {}

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // Checked again because a tool may call an action it listed while the frame was still
            // enabled.
            if (widget()->isEnabled())
                static_cast<PressableFrame*>(widget())->press();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Enter")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

QAccessibleInterface* pressableInterface(const QString& key, QObject* object) {
    // Compares the class name passed in; any other name gets null, leaving the interface to
    // whatever else is registered or to the default.
    if (key == QLatin1String(SegmentButton::staticMetaObject.className()))
        return new SegmentAccessible(static_cast<SegmentButton*>(object));
    if (key == QLatin1String(PressableFrame::staticMetaObject.className()))
        return new FrameAccessible(static_cast<PressableFrame*>(object));
    return nullptr;
}

} // namespace

bool pressesOnEnter(const QKeyEvent* event) {
    // Auto-repeat is excluded, so holding the key down presses only once.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           !event->isAutoRepeat();
}

void offerPressToAssistiveTools() {
    // The static's initializer runs only once, so each frame's constructor can call this and the
    // factory is still installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(pressableInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

PressableFrame::PressableFrame(QWidget* parent) : QFrame(parent) {
    // Installed here so the factory exists before this frame can be asked for its interface.
    offerPressToAssistiveTools();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PressableFrame::press() {
    emit tapped();
}

void PressableFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    paintFocus(painter);
}

void PressableFrame::paintFocus(QPainter& painter) {
    if (!hasFocus())
        return;
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void PressableFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    // The left press is accepted so it does not reach the parent; nothing happens until the
    // release.
    event->accept();
}

void PressableFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mouseReleaseEvent(event);
    event->accept();
    // The press counts only if the button comes up inside the frame, so dragging out cancels it.
    if (rect().contains(event->position().toPoint()))
        press();
}

void PressableFrame::keyPressEvent(QKeyEvent* event) {
    // A held Space or Enter presses once; any other key is left to the base class.
    if ((event->key() == Qt::Key_Space && !event->isAutoRepeat()) || pressesOnEnter(event)) {
        press();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace orv
