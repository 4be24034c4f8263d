#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <functional>

class QPainterPath;

namespace orv {

// Where a segment sits in its bar: the bar's outer ends are rounded.
enum class SegmentPlace { first, middle, last };

// One segment of an outlined bar of choices, drawn in the theme's roles at every paint: the
// checked segment filled with the primary colour, the others outlined. `symbol`, when given,
// draws the segment's icon in the colour of its label, so that it follows the state and the
// theme with the text.
//
// A segment never checks or unchecks itself. The mouse, Space, Enter (the frame's `ControlKeys`)
// and an assistive tool's press or toggle all choose it alike (`clicked`), and the bar's owner
// checks the segment of the value it holds; so the checked state always tells what the page will
// use.
class SegmentButton : public QPushButton {
    Q_OBJECT
public:
    SegmentButton(const QString& text, SegmentPlace place,
                  std::function<QIcon(const QColor&)> symbol = {}, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath shape(const QRectF& bounds) const;

    SegmentPlace place_;
    std::function<QIcon(const QColor&)> symbol_;
};

} // namespace orv
