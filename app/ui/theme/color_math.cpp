/*
 * Converts among 8-bit ARGB, linear RGB scaled to 0–100, CIE XYZ and L*, with the 3×3 matrix
 * helpers these need. The RGB-to-XYZ matrix is built on first use from three primary
 * chromaticities and the D65 white point. Its inverse is derived from it when first requested.
 * Channel encoding follows the sRGB transfer curve.
 */
#include "color_math.h"

#include <algorithm>
#include <cmath>

namespace orv::color_math {

namespace {

// CIE's constants of the L* curve: the linear toe below epsilon, with slope kappa.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// The matrix whose columns are the XYZ of the red, green and blue primaries, each scaled so that
// the three at full strength (100) add up to the white point.
Mat3 primariesToXyz() {
    // Each primary is given as chromaticity x, y. The column (x/y, 1, (1 − x − y)/y) is its XYZ at
    // Y = 1.
    constexpr double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    Mat3 unscaled{};
    for (int c = 0; c < 3; ++c) {
        const double x = xy[c][0], y = xy[c][1];
        unscaled[0][c] = x / y;
        unscaled[1][c] = 1.0;
        unscaled[2][c] = (1.0 - x - y) / y;
    }
    const Vec3 white{whitePointD65[0] / 100.0, whitePointD65[1] / 100.0, whitePointD65[2] / 100.0};
    // Solving unscaled × scale = white gives each primary's strength, so that the three at full
    // strength sum to the white.
    const Vec3 scale = multiply(inverse(unscaled), white);
    Mat3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = unscaled[r][c] * scale[c];
    return m;
}

} // namespace

Vec3 multiply(const Mat3& m, const Vec3& v) {
    Vec3 out{};
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    return out;
}

// Each entry is a cofactor divided by the determinant, written out for 3×3.
Mat3 inverse(const Mat3& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return Mat3{Vec3{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                Vec3{(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                Vec3{(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
}

const Mat3& linearRgbToXyz() {
    static const Mat3 m = primariesToXyz();
    return m;
}

const Mat3& xyzToLinearRgb() {
    static const Mat3 m = inverse(linearRgbToXyz());
    return m;
}

// Maps 0–255 onto linear 0–100, so 0 gives 0 and 255 gives 100.
double linearized(int component) {
    const double v = component / 255.0;
    const double linear = v <= 0.040449936 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    return linear * 100.0;
}

// Clamping sends out-of-gamut input to the ends. A negative value takes the linear branch and
// gives 0, and anything above 100 gives 255.
int delinearized(double linear) {
    const double v = linear / 100.0;
    const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(encoded * 255.0)), 0, 255);
}

// For example, L* 50 gives ft = 66/116 ≈ 0.569 and cube ≈ 0.184, which is above epsilon, so Y ≈
// 18.4.
double yFromLstar(double lstar) {
    const double ft = (lstar + 16.0) / 116.0;
    const double cube = ft * ft * ft;
    return 100.0 * (cube > kEpsilon ? cube : lstar / kKappa);
}

double lstarFromY(double y) {
    const double t = y / 100.0;
    return t > kEpsilon ? 116.0 * std::cbrt(t) - 16.0 : kKappa * t;
}

// Alpha is always set to opaque, and red, green and blue fill the lower three bytes.
std::uint32_t argbFromLinearRgb(const Vec3& linear) {
    return 0xFF000000u | static_cast<std::uint32_t>(delinearized(linear[0])) << 16 |
           static_cast<std::uint32_t>(delinearized(linear[1])) << 8 |
           static_cast<std::uint32_t>(delinearized(linear[2]));
}

// The alpha byte is ignored.
Vec3 linearRgbFromArgb(std::uint32_t argb) {
    return Vec3{linearized(static_cast<int>((argb >> 16) & 0xFF)),
                linearized(static_cast<int>((argb >> 8) & 0xFF)),
                linearized(static_cast<int>(argb & 0xFF))};
}

} // namespace orv::color_math
