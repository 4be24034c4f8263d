#pragma once

#include "core/clock.h"

#include <QLabel>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QHBoxLayout;

namespace orv {

// A button on a snack bar; pressing it closes the bar, then runs the action.
struct SnackBarAction {
    QString label;
    std::function<void()> onPressed;
};

// The application-wide snack bar: one message at a time along the bottom of the window, above
// every page, so that it stays when the page that showed it closes.
class Messenger : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration defaultDuration{4000};

    Messenger(Clock& clock, QWidget* frame);

    // A bar that carries actions stays until the user closes it ("閉じる") or uses an action.
    void showSnackBar(const QString& text, Duration duration = defaultDuration,
                      QList<SnackBarAction> actions = {});
    void hideCurrentSnackBar();
    // The message on screen, empty when none.
    QString currentText() const;
    // The labels of the current bar's actions.
    QStringList currentActions() const;

    // The messenger of the app frame that holds `widget`.
    static Messenger* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    void clearActions();

    QLabel* label_;
    QHBoxLayout* actions_;
    std::unique_ptr<ClockTimer> timer_;
};

} // namespace orv
