#include "app_theme.h"

#include <QApplication>

namespace orv {

namespace {

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

constexpr QPalette::ColorRole kRoles[] = {
    QPalette::Window,          QPalette::WindowText,  QPalette::Base,
    QPalette::AlternateBase,   QPalette::ToolTipBase, QPalette::ToolTipText,
    QPalette::PlaceholderText, QPalette::Text,        QPalette::Button,
    QPalette::ButtonText,      QPalette::BrightText,  QPalette::Highlight,
    QPalette::HighlightedText, QPalette::Link,        QPalette::Light,
    QPalette::Midlight,        QPalette::Mid,         QPalette::Dark,
    QPalette::Shadow,
};

QPalette build(bool dark) {
    auto t = [dark](int lightTone, int darkTone, double chroma = 1.0) {
        return AppTheme::tone(dark ? darkTone : lightTone, chroma);
    };
    QPalette p;
    p.setColor(QPalette::Window, t(98, 6, 0.08));
    p.setColor(QPalette::WindowText, t(10, 90, 0.08));
    p.setColor(QPalette::Base, t(100, 10, 0.06));
    p.setColor(QPalette::AlternateBase, t(94, 17, 0.1));
    p.setColor(QPalette::ToolTipBase, t(20, 90, 0.08));
    p.setColor(QPalette::ToolTipText, t(95, 20, 0.08));
    p.setColor(QPalette::PlaceholderText, t(45, 65, 0.1));
    p.setColor(QPalette::Text, t(10, 90, 0.08));
    p.setColor(QPalette::Button, t(90, 30, 0.5));
    p.setColor(QPalette::ButtonText, t(10, 90, 0.4));
    p.setColor(QPalette::BrightText, t(100, 100, 0));
    p.setColor(QPalette::Highlight, t(40, 80));
    p.setColor(QPalette::HighlightedText, t(100, 20));
    p.setColor(QPalette::Link, t(40, 80));
    p.setColor(QPalette::Light, t(100, 30, 0.1));
    p.setColor(QPalette::Midlight, t(92, 22, 0.1));
    p.setColor(QPalette::Mid, t(75, 40, 0.1));
    p.setColor(QPalette::Dark, t(50, 60, 0.1));
    p.setColor(QPalette::Shadow, t(0, 0, 0));
    p.setColor(QPalette::Disabled, QPalette::Text, t(60, 45, 0.05));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t(60, 45, 0.05));
    p.setColor(QPalette::Disabled, QPalette::WindowText, t(60, 45, 0.05));
    return p;
}

} // namespace

QColor AppTheme::tone(int tone, double chroma) {
    const QColor seed = QColor::fromRgb(seedColor);
    return QColor::fromHslF(seed.hslHueF(), static_cast<float>(seed.hslSaturationF() * chroma),
                            static_cast<float>(tone / 100.0));
}

QPalette AppTheme::light() {
    return build(false);
}

QPalette AppTheme::dark() {
    return build(true);
}

ThemeAnimator::ThemeAnimator(Clock& clock, QWidget* target, SystemTheme* desktop)
    : QObject(target), clock_(clock), target_(target), desktop_(desktop),
      timer_(clock.createTimer(this)) {
    connect(timer_.get(), &ClockTimer::timeout, this, &ThemeAnimator::step);
    if (desktop)
        connect(desktop, &SystemTheme::changed, this, [this] {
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
    if (!applied_) {
        applied_ = true;
        dark_ = dark;
        to_ = next;
        setPalette(next);
        return;
    }
    if (dark == dark_)
        return;
    dark_ = dark;
    from_ = target_->palette();
    to_ = next;
    startedAt_ = clock_.monotonicNow();
    timer_->start(frameInterval);
}

void ThemeAnimator::step() {
    const auto elapsed =
        std::chrono::duration_cast<Duration>(clock_.monotonicNow() - startedAt_).count();
    const double t = std::min(1.0, static_cast<double>(elapsed) / switchDuration.count());
    QPalette p = to_;
    for (QPalette::ColorRole role : kRoles)
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, role, mix(from_.color(group, role), to_.color(group, role), t));
    setPalette(p);
    if (t >= 1.0) {
        setPalette(to_);
        return;
    }
    // The last step lands on the end exactly.
    timer_->start(std::min(frameInterval, Duration(switchDuration.count() - elapsed)));
}

void ThemeAnimator::setApplicationWide(bool on) {
    applicationWide_ = on;
    if (on && applied_)
        QApplication::setPalette(target_->palette());
}

void ThemeAnimator::setPalette(const QPalette& palette) {
    if (applicationWide_)
        QApplication::setPalette(palette);
    target_->setPalette(palette);
}

} // namespace orv
