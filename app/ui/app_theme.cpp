/*
 * Builds light and dark QPalettes from two colour schemes made from one seed, and measures where a
 * palette's window colour sits between them. ThemeAnimator sets the first palette at once. Each
 * later apply that changes darkness starts a timer; each tick blends every listed role in every
 * colour group from the widget's palette at the start toward the target, over switchDuration at
 * frameInterval ticks. In system mode, desktop changes call apply again. setPalette also sets the
 * application palette when that is turned on.
 */
#include "app_theme.h"

#include <QApplication>
#include <algorithm>

namespace orv {

namespace {

// Linear blend of each channel, alpha included: t=0 gives a, t=1 gives b, t=0.5 the midpoint.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The roles step() blends; any role not listed comes from the target palette unchanged.
constexpr QPalette::ColorRole kRoles[] = {
    QPalette::Window,
    QPalette::WindowText,
    QPalette::Base,
    QPalette::AlternateBase,
    QPalette::ToolTipBase,
    QPalette::ToolTipText,
    QPalette::PlaceholderText,
    QPalette::Text,
    QPalette::Button,
    QPalette::ButtonText,
    QPalette::BrightText,
    QPalette::Highlight,
    QPalette::HighlightedText,
    QPalette::Link,
    QPalette::LinkVisited,
    QPalette::Light,
    QPalette::Midlight,
    QPalette::Mid,
    QPalette::Dark,
    QPalette::Shadow,
};

// Sets each role for all colour groups first, then overrides a few for the Disabled group.
QPalette build(const ColorScheme& s) {
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainerLow);
    p.setColor(QPalette::AlternateBase, s.surfaceContainer);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.inverseOnSurface);
    p.setColor(QPalette::PlaceholderText, s.hint);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.inverseOnSurface);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.tertiary);
    p.setColor(QPalette::Light, s.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, s.surfaceContainerHighest);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.scrim);
    // A disabled control stays readable: it is told apart by its grey fill, not by fading its text.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, s.onSurfaceVariant);
    // A disabled button and selection show the strongest container fill, which marks them as
    // disabled.
    p.setColor(QPalette::Disabled, QPalette::Button, s.surfaceContainerHighest);
    p.setColor(QPalette::Disabled, QPalette::Highlight, s.surfaceContainerHighest);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, s.onSurfaceVariant);
    return p;
}

} // namespace

const ColorScheme& AppTheme::scheme(bool dark) {
    // Function-local statics: each scheme is built once, on first use.
    static const ColorScheme light = ColorScheme::fromSeed(seedColor, false);
    static const ColorScheme darkScheme = ColorScheme::fromSeed(seedColor, true);
    return dark ? darkScheme : light;
}

ColorScheme AppTheme::roles(const QPalette& palette) {
    // How far the window colour has gone from the light surface towards the dark one: 0 or 1
    // except during a switch, when every role passes through the same fraction.
    const QColor w = palette.color(QPalette::Window);
    const QColor l = scheme(false).surface;
    const QColor d = scheme(true).surface;
    const double dr = d.redF() - l.redF(), dg = d.greenF() - l.greenF(), db = d.blueF() - l.blueF();
    // Projects the window colour onto the line from the light surface to the dark one. Dividing by
    // the squared length gives the fraction. Example: a window exactly halfway between the two
    // gives t=0.5, and a colour off the line counts as its nearest point on it.
    const double t = std::clamp(((w.redF() - l.redF()) * dr + (w.greenF() - l.greenF()) * dg +
                                 (w.blueF() - l.blueF()) * db) /
                                    (dr * dr + dg * dg + db * db),
                                0.0, 1.0);
    // Within 0.002 of either end, the stored scheme is returned as is rather than a blend.
    if (t < 0.002)
        return scheme(false);
    if (t > 0.998)
        return scheme(true);
    return ColorScheme::mixed(scheme(false), scheme(true), t);
}

ColorScheme AppTheme::roles(const QWidget* widget) {
    return roles(widget->palette());
}

bool AppTheme::isDark(const QWidget* widget) {
    // Below 128 on the 0–255 lightness scale counts as dark. During a switch the answer flips
    // where the blended window colour crosses that lightness.
    return widget->palette().color(QPalette::Window).lightness() < 128;
}

QPalette AppTheme::light() {
    return build(scheme(false));
}

QPalette AppTheme::dark() {
    return build(scheme(true));
}

ThemeAnimator::ThemeAnimator(Clock& clock, QWidget* target, SystemTheme* desktop)
    : QObject(target), clock_(clock), target_(target), desktop_(desktop),
      timer_(clock.createTimer(this)) {
    // The timer is created with this as its parent; each timeout advances the blend by one frame.
    connect(timer_.get(), &ClockTimer::timeout, this, &ThemeAnimator::step);
    if (desktop)
        connect(desktop, &SystemTheme::changed, this, [this] {
            // Only system mode follows the desktop; a fixed mode ignores its changes.
            if (mode_ == AppThemeMode::system)
                apply(mode_);
        });
}

bool ThemeAnimator::wantsDark(AppThemeMode mode) const {
    if (mode == AppThemeMode::system)
        return desktop_ && desktop_->prefersDark();
    return mode == AppThemeMode::dark;
}

void ThemeAnimator::apply(AppThemeMode mode) {
    mode_ = mode;
    const bool dark = wantsDark(mode);
    const QPalette next = dark ? AppTheme::dark() : AppTheme::light();
    // The first apply sets the palette directly with no transition.
    if (!applied_) {
        applied_ = true;
        dark_ = dark;
        to_ = next;
        setPalette(next);
        return;
    }
    // The same darkness means no new transition, e.g. from light to a system mode that resolves
    // light; mode_ is already updated.
    if (dark == dark_)
        return;
    dark_ = dark;
    // Starts from the widget's current palette, so a switch during a running transition continues
    // from the part-blended colours.
    from_ = target_->palette();
    to_ = next;
    startedAt_ = clock_.monotonicNow();
    timer_->start(frameInterval);
}

void ThemeAnimator::step() {
    const auto elapsed =
        std::chrono::duration_cast<Duration>(clock_.monotonicNow() - startedAt_).count();
    // The fraction of the switch elapsed, capped at 1. Example: 100 ms of 200 gives t=0.5.
    const double t = std::min(1.0, static_cast<double>(elapsed) / switchDuration.count());
    QPalette p = to_;
    for (QPalette::ColorRole role : kRoles)
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, role, mix(from_.color(group, role), to_.color(group, role), t));
    setPalette(p);
    if (t >= 1.0) {
        // Ends on the target palette itself and starts no further tick.
        setPalette(to_);
        return;
    }
    // The last step lands on the end exactly.
    timer_->start(std::min(frameInterval, Duration(switchDuration.count() - elapsed)));
}

void ThemeAnimator::setApplicationWide(bool on) {
    applicationWide_ = on;
    // When turned on after the first apply, the widget's current palette is pushed
    // application-wide at once.
    if (on && applied_)
        QApplication::setPalette(target_->palette());
}

void ThemeAnimator::setPalette(const QPalette& palette) {
    if (applicationWide_)
        QApplication::setPalette(palette);
    target_->setPalette(palette);
}

} // namespace orv
