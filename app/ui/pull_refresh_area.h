#pragma once

#include "core/clock.h"

#include <QScrollArea>
#include <memory>
#include <optional>

namespace orv {

class PullIndicator;

// A scrolling list under pull-to-refresh. A pull is a deliberate gesture: a drag down from the
// list's top, or the wheel turned on at the top, past `pullDistance`; the indicator at the top
// shows how far the pull has come, and then stays until the refresh has ended. Plain scrolling
// never refreshes: a burst of wheel turns that scrolled the list on to its top is scrolling to
// its end, and a pull that rests for `wheelRest` lets go. A pull while the indicator turns
// starts nothing, so one gesture is one refresh.
class PullRefreshArea : public QScrollArea {
    Q_OBJECT
public:
    // How far a pull must come, dragged or wheeled, to refresh.
    static constexpr int pullDistance = 80;
    // What the wheel adds to a pull, against a list that has no more to show: one notch (120)
    // pulls this many pixels, and a touchpad's pixels pull half their length. Five notches, what
    // a hand turns in one go when scrolling back up, stay short of the distance.
    static constexpr int notchPull = 12;
    static constexpr int touchpadPullDivisor = 2;
    // A pause of the wheel this long ends its burst of turns and lets a pull go.
    static constexpr Duration wheelRest{300};

    explicit PullRefreshArea(Clock& clock, QWidget* parent = nullptr);
    ~PullRefreshArea() override;

    // Off, the area neither scrolls nor refreshes (the tablet layout's device card).
    void setPullEnabled(bool enabled);
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return refreshing_; }
    // The refresh asked for by a pull, F5 or anything else that pulls.
    void pull();
    // How far the current pull has come, from 0 (none) to 1.
    qreal pullProgress() const;

signals:
    void refreshRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool atTop() const;
    // Shows a pull of `distance` pixels, or lets it go at 0; a distance that reaches the
    // threshold refreshes.
    void pullTo(qreal distance);

    PullIndicator* indicator_;
    std::unique_ptr<ClockTimer> rest_;
    bool enabled_ = true;
    bool refreshing_ = false;
    qreal pulled_ = 0;
    // The wheel's turns since its last rest scrolled the list or refreshed: they pull no more.
    bool burstSpent_ = false;
    std::optional<int> dragFrom_;
};

} // namespace orv
