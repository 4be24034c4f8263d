#pragma once

#include <cstdint>

namespace orv {

// A colour as hue and chroma of the CAM16 appearance model and tone (CIE L*, 0 black to 100
// white): a tone difference says how well two colours can be told apart whatever their hue.
struct Hct {
    double hue = 0;
    double chroma = 0;
    double tone = 0;

    static Hct fromArgb(std::uint32_t argb);
    // The sRGB colour of this hue and tone with the chroma asked for or, where the display
    // cannot show that much, the most it can show at exactly this hue and tone.
    static std::uint32_t toArgb(double hue, double chroma, double tone);
};

} // namespace orv
