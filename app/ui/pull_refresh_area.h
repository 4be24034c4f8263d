#pragma once

#include "core/clock.h"

#include <QScrollArea>
#include <optional>

namespace orv {

class PullIndicator;

// A scrolling list under pull-to-refresh. A pull is a deliberate gesture: a press at the list's
// top dragged down (by the mouse, or a finger, which the toolkit hands on as the mouse) past
// `pullDistance`; the indicator at the top shows how far the pull has come, and then stays until
// the refresh has ended. The wheel and the touchpad only scroll: however long a stroke, with or
// without pauses and momentum, it never refreshes, since a hand scrolling back up to the top
// cannot be told from one that means to pull, and a refresh replaces what was typed. A pull
// while the indicator turns starts nothing, so one gesture is one refresh.
class PullRefreshArea : public QScrollArea {
    Q_OBJECT
public:
    // How far a drag must come to refresh.
    static constexpr int pullDistance = 80;

    explicit PullRefreshArea(Clock& clock, QWidget* parent = nullptr);

    // Off, the area neither scrolls nor refreshes (the tablet layout's device card).
    void setPullEnabled(bool enabled);
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return refreshing_; }
    // The refresh asked for by a drag, F5 or anything else that pulls.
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
    bool enabled_ = true;
    bool refreshing_ = false;
    std::optional<int> dragFrom_;
};

} // namespace orv
