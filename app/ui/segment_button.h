#pragma once

#include <QColor>
#include <QIcon>
#include <functional>

class QPushButton;

namespace orv {

// Where a segment sits in its bar: the bar's outer ends are rounded.
enum class SegmentPlace { first, middle, last };

// Draws a checkable `button` as one segment of an outlined bar, in the theme's roles at every
// paint: the selected segment filled with the primary colour, the others outlined. `symbol`, when
// given, draws the segment's icon in the colour of its label, so that it follows the state and
// the theme with the text.
void paintAsSegment(QPushButton* button, SegmentPlace place,
                    std::function<QIcon(const QColor&)> symbol = {});

} // namespace orv
