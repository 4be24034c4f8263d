#pragma once

#include "core/clock.h"

#include <QLabel>
#include <QWidget>
#include <memory>

namespace orv {

// The application-wide snack bar: one message at a time along the bottom of the window, above
// every page, so that it stays when the page that showed it closes.
class Messenger : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration defaultDuration{4000};

    Messenger(Clock& clock, QWidget* frame);

    void showSnackBar(const QString& text, Duration duration = defaultDuration);
    void hideCurrentSnackBar();
    // The message on screen, empty when none.
    QString currentText() const;

    // The messenger of the app frame that holds `widget`.
    static Messenger* of(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* label_;
    std::unique_ptr<ClockTimer> timer_;
};

} // namespace orv
