/*
 * Lets a widget re-read its colour roles whenever its palette changes. followTheme creates a
 * ThemeFollower parented to the widget, so it is destroyed along with the widget. The follower
 * calls apply once on creation and again on every PaletteChange it filters, ignoring the change
 * that apply itself causes. colourText builds on this to keep a label's WindowText and Text in one
 * role.
 */
#include "theme_follower.h"

#include "ui/app_theme.h"

#include <QEvent>
#include <QWidget>

namespace orv {

namespace {

class ThemeFollower final : public QObject {
public:
    ThemeFollower(QWidget* widget, std::function<void(const ColorScheme&)> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
        apply_(AppTheme::roles(widget_));
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // Whatever `apply` changes on the palette itself comes back here once, and then changes
        // nothing.
        if (event->type() == QEvent::PaletteChange && !applying_) {
            applying_ = true;
            apply_(AppTheme::roles(widget_));
            applying_ = false;
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<void(const ColorScheme&)> apply_;
    bool applying_ = false;
};

} // namespace

void followTheme(QWidget* widget, std::function<void(const ColorScheme&)> apply) {
    new ThemeFollower(widget, std::move(apply));
}

void colourText(QWidget* widget, RoleOf role) {
    followTheme(widget, [widget, role](const ColorScheme& roles) {
        QPalette next = widget->palette();
        // Returning on an unchanged palette keeps setPalette from sending yet another palette
        // change.
        if (next.color(QPalette::WindowText) == roles.*role &&
            next.color(QPalette::Text) == roles.*role)
            return;
        next.setColor(QPalette::WindowText, roles.*role);
        next.setColor(QPalette::Text, roles.*role);
        widget->setPalette(next);
    });
}

} // namespace orv
