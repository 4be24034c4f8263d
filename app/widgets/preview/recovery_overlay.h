#pragma once

#include "core/clock.h"
#include "ui/live/recovery_state.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace orv {

class RecoveryController;

// Over the whole card while a recovery searches for the camera: what is happening, when the next
// check comes, and "今すぐ確認". Re-renders every second so that the countdown moves.
class RecoveryOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr Duration tick{1000};
    static constexpr int shortAttempts = 5;

    RecoveryOverlay(Clock& clock, RecoveryController& recovery, QWidget* parent = nullptr);

    // The panel hands the state in at each of its builds.
    void setState(const RecoveryState& state);

    static QString title(RecoveryPhase phase);
    // The line under the title; `untilDue` is the time from now to `nextCheckAt` (may be
    // negative: a due time already past counts as zero).
    static QString statusLine(const RecoveryState& state, Duration untilDue);
    // Whole minutes (at least two digits), ":", the seconds within the minute (two digits).
    static QString _mmss(Duration duration);

    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void _scheduleTick();
    Duration untilDue() const;

    Clock& clock_;
    RecoveryController& recovery_;
    RecoveryState state_;
    std::unique_ptr<ClockTimer> tickTimer_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* status_;
    QPushButton* checkNow_;
};

} // namespace orv
