#pragma once

#include <QColor>

namespace orv {

// The colour roles of one theme. Each "on" role is the colour of text and symbols drawn on the
// role it names; a container is a quieter fill of its accent.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    // Text that stands for no value or for a control out of use: a field's placeholder, a row
    // that cannot be chosen now. Dimmer than every value, still readable on every surface.
    QColor hint;
    QColor inverseSurface, inverseOnSurface, inversePrimary;
    QColor scrim;
    // The status colours the screens name (green for done, orange for under way, amber for
    // waiting), at tones that stand out from the surface like the accent roles do.
    QColor success, warning, caution;

    // The default ("tonal spot") scheme of a seed colour: an accent palette at the seed's hue,
    // a calmer second one, a third turned by 60° for contrast, and near-grey neutrals tinted
    // with the seed's hue.
    static ColorScheme fromSeed(QRgb seed, bool dark);
    // Every role part of the way (0..1) from a to b, as a theme switch passes through.
    static ColorScheme mixed(const ColorScheme& a, const ColorScheme& b, double t);
};

// One role of a scheme, for code that is told which role to use.
using RoleOf = QColor ColorScheme::*;

} // namespace orv
