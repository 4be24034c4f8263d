/*
 * Checks the app's colour scheme against reference colours and checks the Hct colour conversion it
 * is built on. A data-driven test reads each listed role from AppTheme's light and dark schemes
 * and compares it with fixed hex values, allowing one step per channel. Another test checks that
 * the tone Hct::fromArgb reports matches the known lightness of black, white and mid grey. The
 * last one asks Hct::toArgb for an unreachable chroma and checks that hue and tone survive and
 * that the result sits on the boundary of sRGB.
 */
#include "test_main.h"
#include "ui/app_theme.h"
#include "ui/theme/color_math.h"
#include "ui/theme/hct.h"

using namespace orv;

using Role = QColor ColorScheme::*;
Q_DECLARE_METATYPE(Role)

class TestColorScheme : public QObject {
    Q_OBJECT
private slots:
    void rolesOfTheSeed_data();
    void rolesOfTheSeed();
    void toneIsLstar_data();
    void toneIsLstar();
    void outOfGamutKeepsHueAndTone();
};

void TestColorScheme::rolesOfTheSeed_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    // The helper keeps each row to one call. The hex strings are parsed into QColor only in the
    // test body.
    auto row = [](const char* name, Role role, const char* light, const char* dark) {
        QTest::newRow(name) << role << QString::fromLatin1(light) << QString::fromLatin1(dark);
    };
    // Reference figures for the seed #028090 in the default variant.
    row("primary", &ColorScheme::primary, "#006876", "#82d3e2");
    row("onPrimary", &ColorScheme::onPrimary, "#ffffff", "#00363e");
    row("primaryContainer", &ColorScheme::primaryContainer, "#9fefff", "#004e59");
    row("onPrimaryContainer", &ColorScheme::onPrimaryContainer, "#004e59", "#9fefff");
    row("secondary", &ColorScheme::secondary, "#4a6267", "#b1cbd1");
    row("onSecondary", &ColorScheme::onSecondary, "#ffffff", "#1c3439");
    row("secondaryContainer", &ColorScheme::secondaryContainer, "#cde7ed", "#334b4f");
    row("onSecondaryContainer", &ColorScheme::onSecondaryContainer, "#334b4f", "#cde7ed");
    row("surface", &ColorScheme::surface, "#f5fafc", "#0e1416");
    row("onSurface", &ColorScheme::onSurface, "#171d1e", "#dee3e5");
    row("surfaceContainer", &ColorScheme::surfaceContainer, "#e9eff0", "#1b2122");
    row("surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, "#dee3e5", "#303637");
    row("onSurfaceVariant", &ColorScheme::onSurfaceVariant, "#3f484a", "#bfc8ca");
    row("outline", &ColorScheme::outline, "#6f797b", "#899294");
    row("outlineVariant", &ColorScheme::outlineVariant, "#bfc8ca", "#3f484a");
    row("error", &ColorScheme::error, "#ba1a1a", "#ffb4ab");
    row("onError", &ColorScheme::onError, "#ffffff", "#690005");
}

void TestColorScheme::rolesOfTheSeed() {
    QFETCH(Role, role);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    // Each row checks both themes. The first mismatch fails the row and the message names the
    // theme.
    for (bool isDark : {false, true}) {
        const QColor got = AppTheme::scheme(isDark).*role;
        const QColor want(isDark ? dark : light);
        // off is the largest difference over the three channels. For example, got #82d3e3 against
        // want #82d3e2 gives 1 and passes, while a difference of 2 on any channel fails.
        const int off =
            std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                      std::abs(got.blue() - want.blue())});
        if (off > 1)
            QFAIL(qPrintable(QStringLiteral("%1 theme: %2, expected %3")
                                 .arg(isDark ? "dark" : "light", got.name(), want.name())));
    }
}

void TestColorScheme::toneIsLstar_data() {
    QTest::addColumn<uint>("argb");
    QTest::addColumn<double>("tone");
    QTest::newRow("black") << 0xFF000000u << 0.0;
    QTest::newRow("white") << 0xFFFFFFFFu << 100.0;
    // sRGB 119/255 grey has a luminance of 18.4 %, the mid grey of L* 50.
    QTest::newRow("mid grey") << 0xFF777777u << 50.0;
}

void TestColorScheme::toneIsLstar() {
    QFETCH(uint, argb);
    QFETCH(double, tone);
    const Hct hct = Hct::fromArgb(argb);
    // A tone within 0.3 of the expected value passes, which leaves room for the 8-bit channels of
    // the input.
    QVERIFY2(std::abs(hct.tone - tone) < 0.3, qPrintable(QString::number(hct.tone)));
}

void TestColorScheme::outOfGamutKeepsHueAndTone() {
    // Far more chroma than any display shows: the colour found keeps the hue and tone asked for
    // and lies on the edge of the display's colours (a channel at its end).
    const Hct seed = Hct::fromArgb(AppTheme::seedColor);
    for (double tone : {10.0, 40.0, 90.0}) {
        // The hue comes from the seed, so the hue check below compares against exactly the hue
        // that was asked for.
        const QRgb argb = Hct::toArgb(seed.hue, 200, tone);
        const Hct got = Hct::fromArgb(argb);
        // The tolerances of 0.5 in tone and 2 in hue leave room for rounding to 8-bit channels on
        // the way back through fromArgb.
        QVERIFY2(std::abs(got.tone - tone) < 0.5, qPrintable(QString::number(got.tone)));
        QVERIFY2(std::abs(got.hue - seed.hue) < 2.0, qPrintable(QString::number(got.hue)));
        const QColor c = QColor::fromRgb(argb);
        // A colour on the gamut's edge has at least one channel at 0 or at 255. That is why the
        // check accepts any of the six.
        QVERIFY2(c.red() == 0 || c.green() == 0 || c.blue() == 0 || c.red() == 255 ||
                     c.green() == 255 || c.blue() == 255,
                 qPrintable(c.name()));
    }
}

// The test class is declared in this .cpp, so its moc output is included after it for the Q_OBJECT
// slots to work.
ORV_TEST_MAIN(TestColorScheme)
#include "tst_color_scheme.moc"
