#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

namespace orv::test {

// The shown widget below `root` that assistive tools read out by `name`: found as a person finds
// it. Shown means it shows whenever its window does; a page's earlier builds may linger hidden
// until their deferred deletion, and a hidden part's buttons are not there for the user.
template <typename T = QWidget> T* named(const QWidget* root, const QString& name) {
    const QWidget* window = root->window();
    for (T* widget : root->findChildren<T*>())
        if (widget->accessibleName() == name && widget->isVisibleTo(window))
            return widget;
    return nullptr;
}

// The shown button of that accessible name below `root`.
inline QAbstractButton* namedButton(const QWidget* root, const QString& name) {
    return named<QAbstractButton>(root, name);
}

// The same, when it can be pressed.
inline QAbstractButton* pressableButton(const QWidget* root, const QString& name) {
    const QWidget* window = root->window();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->accessibleName() == name && button->isVisibleTo(window) && button->isEnabled())
            return button;
    return nullptr;
}

} // namespace orv::test
