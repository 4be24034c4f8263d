#include "hct.h"

#include "ui/theme/cam16.h"

#include <algorithm>
#include <optional>

namespace orv {

namespace {

using color_math::Vec3;

constexpr int kBisections = 60;
// Linear components this far outside 0..100 still count as shown: it is below what one step of
// an 8-bit channel can tell.
constexpr double kGamutSlack = 1e-7;

// The linear RGB of the colour with this hue and chroma whose luminance is y, found on the
// lightness axis (luminance grows with lightness at a fixed hue and chroma).
Vec3 atLuminance(double hue, double chroma, double y) {
    double low = 0.0, high = 200.0;
    Vec3 xyz{};
    for (int i = 0; i < kBisections; ++i) {
        const double j = (low + high) / 2.0;
        xyz = Cam16::toXyz(j, chroma, hue);
        (xyz[1] < y ? low : high) = j;
    }
    return color_math::multiply(color_math::xyzToLinearRgb(), xyz);
}

bool shown(const Vec3& linear) {
    for (double c : linear)
        if (c < -kGamutSlack || c > 100.0 + kGamutSlack)
            return false;
    return true;
}

} // namespace

Hct Hct::fromArgb(std::uint32_t argb) {
    const Vec3 xyz =
        color_math::multiply(color_math::linearRgbToXyz(), color_math::linearRgbFromArgb(argb));
    const Cam16 cam = Cam16::fromXyz(xyz);
    return Hct{cam.hue, cam.chroma, color_math::lstarFromY(xyz[1])};
}

std::uint32_t Hct::toArgb(double hue, double chroma, double tone) {
    const double y = color_math::yFromLstar(tone);
    if (tone <= 0.0 || tone >= 100.0 || chroma <= 0.0) {
        const double grey = std::clamp(y, 0.0, 100.0);
        return color_math::argbFromLinearRgb(Vec3{grey, grey, grey});
    }
    const Vec3 asked = atLuminance(hue, chroma, y);
    if (shown(asked))
        return color_math::argbFromLinearRgb(asked);
    // The colours the display shows at this hue and tone reach from grey out to one limit of
    // chroma; find that limit.
    double low = 0.0, high = chroma;
    std::optional<Vec3> best;
    for (int i = 0; i < kBisections; ++i) {
        const double c = (low + high) / 2.0;
        const Vec3 linear = atLuminance(hue, c, y);
        if (shown(linear)) {
            low = c;
            best = linear;
        } else {
            high = c;
        }
    }
    if (!best)
        return color_math::argbFromLinearRgb(Vec3{y, y, y});
    return color_math::argbFromLinearRgb(*best);
}

} // namespace orv
