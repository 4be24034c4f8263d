#pragma once

class QPushButton;

namespace orv {

// What a pill-shaped button is filled with: the theme's primary colour, its quieter tonal one, or
// nothing at all for a text button, whose label is in the primary colour.
enum class PillFill { primary, tonal, text };

// Draws `button` as a pill filled from its palette at every paint, so that a theme switch
// reaches it at once; a style sheet's palette() colours would stay those of the theme the button
// was first styled in. `padding` is the room left and right of the label. The pill is pressed by
// the mouse, Space, Enter (the frame's `ControlKeys`) and an assistive tool's press alike.
void paintAsPill(QPushButton* button, PillFill fill, int padding);

} // namespace orv
