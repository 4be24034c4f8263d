#pragma once

#include <QTimer>
#include <QWidget>

namespace orv {

// The small spinning indicator that takes a button's symbol or label while its work runs. It
// turns only while it is shown.
class SpinningIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SpinningIndicator(int size = 18, QColor color = QColor(), QWidget* parent = nullptr);

    bool isTurning() const { return turn_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer turn_;
    int angle_ = 0;
};

} // namespace orv
