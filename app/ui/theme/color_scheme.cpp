/*
 * Builds a theme's colour roles from one seed colour, and blends two themes. fromSeed takes only
 * the seed's hue through Hct. It makes tonal palettes of that hue at fixed chromas (one palette
 * turned by 60°) plus a fixed error palette, and sets every role to one tone of a palette, with
 * separate light and dark tones. mixed walks the roles through forEachRole, so a role added to
 * ColorScheme must also be listed there, or mixed leaves it as a default, invalid QColor.
 */
#include "color_scheme.h"

#include "ui/theme/hct.h"

#include <cmath>

namespace orv {

namespace {

// One hue and chroma; its tones run from black (0) to white (100).
struct TonalPalette {
    double hue;
    double chroma;

    // Tone 0, tone 100 or chroma 0 take Hct::toArgb's grey path, so tone(100) is plain white
    // whatever the hue.
    QColor tone(double t) const { return QColor::fromRgb(Hct::toArgb(hue, chroma, t)); }
};

// Wraps into 0..360 in both directions: 330 turned by 60 gives fmod(390) = 30, and 10 turned by
// -60 gives -50, lifted to 310.
double turned(double hue, double degrees) {
    const double h = std::fmod(hue + degrees, 360.0);
    return h < 0 ? h + 360.0 : h;
}

// Straight per-channel interpolation of the encoded components, alpha included: a red of 0.2 going
// to 0.6 at t = 0.25 gives 0.3.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Every role, for the code that treats them all alike.
template <typename F> void forEachRole(F f) {
    // Must name each of the 34 QColor roles that ColorScheme declares.
    for (auto member : {&ColorScheme::primary,
                        &ColorScheme::onPrimary,
                        &ColorScheme::primaryContainer,
                        &ColorScheme::onPrimaryContainer,
                        &ColorScheme::secondary,
                        &ColorScheme::onSecondary,
                        &ColorScheme::secondaryContainer,
                        &ColorScheme::onSecondaryContainer,
                        &ColorScheme::tertiary,
                        &ColorScheme::onTertiary,
                        &ColorScheme::tertiaryContainer,
                        &ColorScheme::onTertiaryContainer,
                        &ColorScheme::error,
                        &ColorScheme::onError,
                        &ColorScheme::errorContainer,
                        &ColorScheme::onErrorContainer,
                        &ColorScheme::surface,
                        &ColorScheme::onSurface,
                        &ColorScheme::onSurfaceVariant,
                        &ColorScheme::surfaceContainerLowest,
                        &ColorScheme::surfaceContainerLow,
                        &ColorScheme::surfaceContainer,
                        &ColorScheme::surfaceContainerHigh,
                        &ColorScheme::surfaceContainerHighest,
                        &ColorScheme::outline,
                        &ColorScheme::outlineVariant,
                        &ColorScheme::hint,
                        &ColorScheme::inverseSurface,
                        &ColorScheme::inverseOnSurface,
                        &ColorScheme::inversePrimary,
                        &ColorScheme::scrim,
                        &ColorScheme::success,
                        &ColorScheme::warning,
                        &ColorScheme::caution})
        f(member);
}

} // namespace

ColorScheme ColorScheme::fromSeed(QRgb seed, bool dark) {
    // Only the hue is used: two seeds of the same hue yield the same scheme, however vivid or
    // light they are.
    const Hct source = Hct::fromArgb(seed);
    const TonalPalette primary{source.hue, 36};
    const TonalPalette secondary{source.hue, 16};
    const TonalPalette tertiary{turned(source.hue, 60), 24};
    const TonalPalette neutral{source.hue, 6};
    const TonalPalette neutralVariant{source.hue, 8};
    // Fixed hue and chroma, so the error roles are the same for every seed.
    const TonalPalette error{25, 84};

    // The tone of a role in the light theme and in the dark one.
    auto t = [dark](double light, double darkTone) { return dark ? darkTone : light; };
    ColorScheme s;
    // Keeps 60 tones between a role and its on colour in both themes (40 and 100 light, 80 and 20
    // dark), and the same between container and on-container (90/30, 30/90).
    auto accent = [&](const TonalPalette& p, QColor& role, QColor& on, QColor& container,
                      QColor& onContainer) {
        role = p.tone(t(40, 80));
        on = p.tone(t(100, 20));
        container = p.tone(t(90, 30));
        onContainer = p.tone(t(30, 90));
    };
    accent(primary, s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer);
    accent(secondary, s.secondary, s.onSecondary, s.secondaryContainer, s.onSecondaryContainer);
    accent(tertiary, s.tertiary, s.onTertiary, s.tertiaryContainer, s.onTertiaryContainer);
    accent(error, s.error, s.onError, s.errorContainer, s.onErrorContainer);
    // In light the surfaces run from lowest 100 down to highest 90, with surface at 98; in dark
    // they climb from lowest 4 and surface 6 through 10, 12, 17 and 22.
    s.surface = neutral.tone(t(98, 6));
    s.onSurface = neutral.tone(t(10, 90));
    s.onSurfaceVariant = neutralVariant.tone(t(30, 80));
    s.surfaceContainerLowest = neutral.tone(t(100, 4));
    s.surfaceContainerLow = neutral.tone(t(96, 10));
    s.surfaceContainer = neutral.tone(t(94, 12));
    s.surfaceContainerHigh = neutral.tone(t(92, 17));
    s.surfaceContainerHighest = neutral.tone(t(90, 22));
    s.outline = neutralVariant.tone(t(50, 60));
    s.outlineVariant = neutralVariant.tone(t(80, 30));
    s.hint = neutralVariant.tone(t(45, 60));
    s.inverseSurface = neutral.tone(t(20, 90));
    s.inverseOnSurface = neutral.tone(t(95, 20));
    s.inversePrimary = primary.tone(t(80, 40));
    s.scrim = neutral.tone(0);
    // Keeps the named colour's hue and chroma but moves it to tone 45 (light) or 80 (dark);
    // Hct::toArgb lowers the chroma where that tone cannot hold it.
    auto status = [&](QRgb named) {
        const Hct hct = Hct::fromArgb(named);
        return TonalPalette{hct.hue, hct.chroma}.tone(t(45, 80));
    };
    s.success = status(0xFF4CAF50);
    s.warning = status(0xFFFF9800);
    s.caution = status(0xFFFFC107);
    return s;
}

ColorScheme ColorScheme::mixed(const ColorScheme& a, const ColorScheme& b, double t) {
    ColorScheme out;
    forEachRole([&](QColor ColorScheme::*role) { out.*role = mix(a.*role, b.*role, t); });
    return out;
}

} // namespace orv
