#pragma once

#include "ui/theme/color_math.h"

namespace orv {

// The surroundings a colour is seen in, reduced to the factors the CAM16 appearance model needs.
struct ViewingConditions {
    double n;
    double aw;
    double nbb;
    double ncb;
    double c;
    double nc;
    color_math::Vec3 rgbD;
    double fl;
    double z;

    // A display in an average room: D65 white, an adapting luminance of 200/π of a mid-grey
    // (L* 50) background, the average surround, and the illuminant not discounted.
    static const ViewingConditions& standard();
};

// A colour's appearance: hue angle h in degrees, chroma C and lightness J.
struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;

    static Cam16 fromXyz(const color_math::Vec3& xyz,
                         const ViewingConditions& vc = ViewingConditions::standard());
    // The XYZ of the colour with lightness j, chroma and hue; outside the display's gamut the
    // result has components below 0 or above the white.
    static color_math::Vec3 toXyz(double j, double chroma, double hue,
                                  const ViewingConditions& vc = ViewingConditions::standard());
};

} // namespace orv
