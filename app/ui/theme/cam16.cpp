/*
 * Converts between CIE XYZ and CAM16 hue, chroma and lightness under one set of viewing
 * conditions. makeStandard derives those conditions once and standard() caches them. fromXyz maps
 * XYZ through the cone matrix, scales and compresses each channel with adapted, then combines the
 * three responses into hue, lightness and chroma. toXyz runs the same steps backwards with
 * unadapted and the inverted matrix. A round trip returns its input only when both directions get
 * the same ViewingConditions.
 */
#include "cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orv {

namespace {

using color_math::Mat3;
using color_math::Vec3;

// XYZ to the model's cone responses.
constexpr Mat3 kM16{Vec3{0.401288, 0.650173, -0.051461}, Vec3{-0.250268, 1.204414, 0.045854},
                    Vec3{-0.002079, 0.048952, 0.953127}};

// The inverse is computed on the first call to toXyz and reused after that.
const Mat3& inverseM16() {
    static const Mat3 m = color_math::inverse(kM16);
    return m;
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Compresses a scaled cone response into a curve that levels off below 400. copysign keeps
// negative responses negative, and pow is only ever given a magnitude.
double adapted(double component, double fl) {
    const double f = std::pow(fl * std::abs(component) / 100.0, 0.42);
    return std::copysign(400.0 * f / (f + 27.13), component);
}

// Inverts adapted. A magnitude above 400 lies outside adapted's range and would give pow a
// negative base, so the base is clamped to 0.
double unadapted(double response, double fl) {
    const double magnitude = std::abs(response);
    const double base = std::max(0.0, 27.13 * magnitude / (400.0 - magnitude));
    return std::copysign(100.0 / fl * std::pow(base, 1.0 / 0.42), response);
}

// The eccentricity factor of the hue, which makes equal chroma look equally colourful around
// the hue circle.
double eccentricity(double hueDegrees) {
    // Because the cosine lies in [-1, 1], the factor ranges from 0.7 to 1.2.
    return 0.25 * (std::cos(radians(hueDegrees) + 2.0) + 3.8);
}

ViewingConditions makeStandard() {
    const Vec3& white = color_math::whitePointD65;
    const double adaptingLuminance =
        200.0 / std::numbers::pi * color_math::yFromLstar(50.0) / 100.0;
    const double backgroundY = color_math::yFromLstar(50.0);
    const double surround = 2.0;

    ViewingConditions vc{};
    // With surround 2, f = 1.0. That takes the upper branch, giving c = 0.59 + 0.1 × 0.1 × 10 =
    // 0.69 and nc = 1.0.
    const double f = 0.8 + surround / 10.0;
    vc.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * (f - 0.9) * 10.0
                    : 0.525 + (0.59 - 0.525) * (f - 0.8) * 10.0;
    vc.nc = f;
    // d is how fully the eye adapts to the white, clamped to [0, 1]. Then rgbD[i] × rgbW[i] = 100d
    // + (1 − d) × rgbW[i], so at d = 1 each channel of the white becomes exactly 100.
    const double d =
        std::clamp(f * (1.0 - 1.0 / 3.6 * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
    const Vec3 rgbW = color_math::multiply(kM16, white);
    for (int i = 0; i < 3; ++i)
        vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4f = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adaptingLuminance);
    // n is the background's luminance relative to the white's Y. z, nbb and ncb below follow from
    // it alone.
    vc.n = backgroundY / white[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i)
        rgbA[i] = adapted(vc.rgbD[i] * rgbW[i], vc.fl);
    // aw is the white's achromatic response. fromXyz and toXyz use it as the reference at which J
    // is 100.
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    return vc;
}

} // namespace

const ViewingConditions& ViewingConditions::standard() {
    static const ViewingConditions vc = makeStandard();
    return vc;
}

Cam16 Cam16::fromXyz(const Vec3& xyz, const ViewingConditions& vc) {
    const Vec3 cone = color_math::multiply(kM16, xyz);
    Vec3 a3{};
    for (int i = 0; i < 3; ++i)
        a3[i] = adapted(vc.rgbD[i] * cone[i], vc.fl);
    const double rA = a3[0], gA = a3[1], bA = a3[2];
    const double a = (11.0 * rA - 12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;

    // atan2 returns (−180°, 180°]; adding 360 to negatives keeps hue in [0°, 360°).
    double hue = degrees(std::atan2(b, a));
    if (hue < 0)
        hue += 360.0;
    const double achromatic = p2 * vc.nbb;
    // J reaches 100 when the colour's achromatic response equals the white's aw.
    const double j = 100.0 * std::pow(achromatic / vc.aw, vc.c * vc.z);
    const double p1 = 50000.0 / 13.0 * eccentricity(hue) * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    return Cam16{hue, alpha * std::sqrt(j / 100.0), j};
}

Vec3 Cam16::toXyz(double j, double chroma, double hue, const ViewingConditions& vc) {
    // At zero chroma or zero lightness, alpha is set to 0 instead of dividing by sqrt(0). Then t
    // and gamma are 0, so a and b vanish and only lightness remains.
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double h = radians(hue);
    const double achromatic = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
    const double p1 = eccentricity(hue) * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = achromatic / vc.nbb;
    const double hSin = std::sin(h), hCos = std::cos(h);
    // Recovers the magnitude of the opponent pair (a, b) from t, the hue's sine and cosine and the
    // achromatic signal. This inverts the t formula of fromXyz.
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    // These solve the p2, a and b combinations of fromXyz for the three adapted responses.
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    // Dividing by rgbD undoes the per-channel scaling that fromXyz applied before adapted.
    const Vec3 cone{unadapted(rA, vc.fl) / vc.rgbD[0], unadapted(gA, vc.fl) / vc.rgbD[1],
                    unadapted(bA, vc.fl) / vc.rgbD[2]};
    return color_math::multiply(inverseM16(), cone);
}

} // namespace orv
