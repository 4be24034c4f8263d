#pragma once

#include <array>
#include <cstdint>

namespace orv {

// The sRGB and CIE L*a*b* relations the perceptual colour code is built on. Linear RGB and XYZ
// are on the 0..100 scale (Y = 100 is the white of the display).
namespace color_math {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 multiply(const Mat3& m, const Vec3& v);
Mat3 inverse(const Mat3& m);

// The display's white, D65 on the 2° observer.
constexpr Vec3 whitePointD65{95.047, 100.0, 108.883};

// Linear sRGB to XYZ and back, from the sRGB primaries and the white above.
const Mat3& linearRgbToXyz();
const Mat3& xyzToLinearRgb();

// One 0..255 sRGB component to 0..100 linear light, and back (rounded, clamped).
double linearized(int component);
int delinearized(double linear);

double yFromLstar(double lstar);
double lstarFromY(double y);

std::uint32_t argbFromLinearRgb(const Vec3& linear);
Vec3 linearRgbFromArgb(std::uint32_t argb);

} // namespace color_math

} // namespace orv
