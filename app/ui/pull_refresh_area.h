#pragma once

#include <QScrollArea>
#include <optional>

namespace orv {

class SpinningIndicator;

// A scrolling list under pull-to-refresh: a downward drag or a wheel turn past its top asks for
// a refresh, and the indicator at the top stays until the refresh has ended. A pull while the
// indicator shows starts nothing, so one gesture is one refresh.
class PullRefreshArea : public QScrollArea {
    Q_OBJECT
public:
    // How far past the top a drag must go; a wheel turns in steps of 120.
    static constexpr int dragDistance = 80;
    static constexpr int wheelDistance = 120;

    explicit PullRefreshArea(QWidget* parent = nullptr);

    // Off, the area neither scrolls nor refreshes (the tablet layout's device card).
    void setPullEnabled(bool enabled);
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return refreshing_; }
    // The refresh asked for by a pull, F5 or anything else that pulls.
    void pull();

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

    SpinningIndicator* indicator_;
    bool enabled_ = true;
    bool refreshing_ = false;
    int wheelPull_ = 0;
    std::optional<int> dragFrom_;
};

} // namespace orv
