/*
 * Checks the colours derived from an accent and a theme, from the single accessors through the
 * application's colour scheme to the widget palette. Mixed colours are compared with channel
 * values worked out by hand, within a small tolerance; roles that should pass through unchanged
 * are compared exactly with the generated scheme. The tests that make their own Settings set it
 * with one update and wait for its pending saves before it goes out of scope.
 */
#include "settings/accent.h"
#include "support/isolated_test_main.h"
#include "theme/app_scheme.h"
#include "theme/color_mix.h"


#include <cmath>

namespace {

constexpr QRgb kOrange = 0xFFF57C00; // (245, 124, 0)

// A colour from 0..255 channel values that may have fractions, as the
// mixing rule yields them.
QColor channels(double r, double g, double b, double alpha = 1.0)
{
  // Float channels keep fractions such as 248.5, which whole 0..255 values would round away.
  return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(alpha));
}

// QColor keeps 16 bits per channel and the mixing works in floats, so two
// routes to the same fraction may land one 16-bit step apart.
bool sameColor(const QColor &a, const QColor &b)
{
  // Two 16-bit steps are far less than one 8-bit step, which is 257 of them, so a visibly
  // different colour still fails.
  constexpr double kStep = 2.0 / 65535.0;
  return std::abs(a.redF() - b.redF()) <= kStep && std::abs(a.greenF() - b.greenF()) <= kStep &&
         std::abs(a.blueF() - b.blueF()) <= kStep && std::abs(a.alphaF() - b.alphaF()) <= kStep;
}

QString describe(const QColor &c)
{
  // Colour channels are printed on the 0..255 scale and alpha on 0..1, the same units channels()
  // takes, so a failure can be held against the expected expression.
  return QString("(%1, %2, %3, %4)")
      .arg(c.redF() * 255.0)
      .arg(c.greenF() * 255.0)
      .arg(c.blueF() * 255.0)
      .arg(c.alphaF());
}

enum class Accessor { Accent, AccentSoft, Text, Muted, Ribbon };

} // namespace

// Registers the enum so that it can be a test data column. The macro has to stand outside every
// namespace.
Q_DECLARE_METATYPE(Accessor)

class AccentTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void accessors_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Accessor>("accessor");
    QTest::addColumn<QColor>("expected");
    const QColor orange = QColor::fromRgba(kOrange);
    // Orange's channels mixed by hand: mix(a, b, t) = a + (b - a) t.
    QTest::newRow("accent light: C") << false << Accessor::Accent << orange;
    // This gives (248.5, 169.85, 89.25).
    QTest::newRow("accent dark: mix(C, white, 0.35)")
        << true << Accessor::Accent << channels(245 + 10 * 0.35, 124 + 131 * 0.35, 255 * 0.35);
    QTest::newRow("accentSoft light") << false << Accessor::AccentSoft << channels(245, 124, 0, 0.27);
    // Both themes expect the unmixed accent at the same alpha; unlike the accent itself, it is not
    // lightened in the dark.
    QTest::newRow("accentSoft dark") << true << Accessor::AccentSoft << channels(245, 124, 0, 0.27);
    QTest::newRow("ribbon light: mix(C, white, 0.82)")
        << false << Accessor::Ribbon << channels(245 + 10 * 0.82, 124 + 131 * 0.82, 255 * 0.82);
    // Mixing 45 % of black in leaves 55 % of each channel: (134.75, 68.2, 0).
    QTest::newRow("ribbon dark: mix(C, black, 0.45)")
        << true << Accessor::Ribbon << channels(245 * 0.55, 124 * 0.55, 0);
    // text and muted are the generated scheme's on-surface colour.
    for (bool dark : {false, true}) {
      // These expected values come from the generator, so the rows check which role is taken and
      // its alpha, not the role's own colour.
      const QColor onSurface = tonalSpotScheme(kOrange, dark).onSurface;
      QTest::newRow(dark ? "text dark" : "text light") << dark << Accessor::Text << onSurface;
      QTest::newRow(dark ? "muted dark" : "muted light") << dark << Accessor::Muted << withAlpha(onSurface, 0.62);
    }
  }
  void accessors()
  {
    QFETCH(bool, dark);
    QFETCH(Accessor, accessor);
    QFETCH(QColor, expected);
    Settings settings;
    settings.update({.accent = QStringLiteral("orange"), .dark = dark});
    QColor actual;
    switch (accessor) {
    case Accessor::Accent: actual = Accent::accent(settings); break;
    case Accessor::AccentSoft: actual = Accent::accentSoft(settings); break;
    case Accessor::Text: actual = Accent::text(settings); break;
    case Accessor::Muted: actual = Accent::muted(settings); break;
    case Accessor::Ribbon: actual = Accent::ribbon(settings); break;
    }
    QVERIFY2(sameColor(actual, expected), qPrintable(describe(actual) + " != " + describe(expected)));
    QCOMPARE(Accent::dark(settings), dark);
    settings.waitForPendingSaves();
  }

  void titleGradient_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true; // the gradient does not depend on the theme
  }
  void titleGradient()
  {
    QFETCH(bool, dark);
    Settings settings;
    settings.update({.accent = QStringLiteral("orange"), .dark = dark});
    const QLinearGradient gradient = Accent::titleGradient(QRectF(10, 20, 200, 40), settings);
    // The line runs from left to right at half height: y = 20 + 40 / 2 = 40, and x goes from 10 to
    // 10 + 200 = 210.
    QCOMPARE(gradient.start(), QPointF(10, 40));
    QCOMPARE(gradient.finalStop(), QPointF(210, 40));
    QCOMPARE(gradient.spread(), QGradient::PadSpread);
    const QGradientStops stops = gradient.stops();
    QCOMPARE(stops.size(), 3);
    // The first stop is the accent with a quarter of black, (183.75, 93, 0); the last has 12 % of
    // white, (246.2, 139.72, 30.6).
    const QColor expected[] = {channels(245 * 0.75, 124 * 0.75, 0), QColor::fromRgba(kOrange),
                               channels(245 + 10 * 0.12, 124 + 131 * 0.12, 255 * 0.12)};
    const double positions[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(stops[i].first, positions[i]);
      QVERIFY2(sameColor(stops[i].second, expected[i]), qPrintable(describe(stops[i].second)));
    }
    settings.waitForPendingSaves();
  }

  // Primary and surface are replaced; every other role is the generated one.
  void appSchemeReplacesTwoRoles_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("primary");
    QTest::addColumn<QColor>("surface");
    // The light surface is white with 3 % of the accent: (254.7, 251.07, 247.35).
    QTest::newRow("light") << false << QColor::fromRgba(kOrange)
                           << channels(255 - 10 * 0.03, 255 - 131 * 0.03, 255 - 255 * 0.03);
    // Dark surface: mix(#17151C = (23, 21, 28), C, 0.06).
    QTest::newRow("dark") << true << channels(245 + 10 * 0.35, 124 + 131 * 0.35, 255 * 0.35)
                          << channels(23 + 222 * 0.06, 21 + 103 * 0.06, 28 - 28 * 0.06);
  }
  void appSchemeReplacesTwoRoles()
  {
    QFETCH(bool, dark);
    QFETCH(QColor, primary);
    QFETCH(QColor, surface);
    const ColorScheme scheme = appScheme(QColor::fromRgba(kOrange), dark);
    const ColorScheme generated = tonalSpotScheme(kOrange, dark);
    QVERIFY2(sameColor(scheme.primary, primary), qPrintable(describe(scheme.primary)));
    QVERIFY2(sameColor(scheme.surface, surface), qPrintable(describe(scheme.surface)));
    // Shows that the replacement is a real change, not a value the generator would have given
    // anyway.
    QVERIFY(scheme.primary != generated.primary);
    QCOMPARE(scheme.onSurface, generated.onSurface);
    QCOMPARE(scheme.onPrimary, generated.onPrimary);
    QCOMPARE(scheme.secondaryContainer, generated.secondaryContainer);
    QCOMPARE(scheme.inverseSurface, generated.inverseSurface);
    QCOMPARE(scheme.surfaceContainerHigh, generated.surfaceContainerHigh);
  }

  // The cache answers for the seed and theme asked, never the previous ones.
  void appSchemeCacheFollowsTheRequest()
  {
    const QColor orange = QColor::fromRgba(kOrange);
    const QColor violet = QColor::fromRgba(0xFF8A3FFC);
    // The calls change the seed first, then only the theme, and end on the first request again. A
    // cache keyed by seed alone would fail at the third call, and one that always kept its first
    // answer at the second.
    QCOMPARE(appScheme(orange, false).primary, orange);
    QCOMPARE(appScheme(violet, false).primary, violet);
    QCOMPARE(appScheme(violet, true).primary, mixColors(violet, Qt::white, 0.35));
    QCOMPARE(appScheme(violet, true).onSurface, tonalSpotScheme(violet.rgba(), true).onSurface);
    QCOMPARE(appScheme(orange, false).primary, orange);
  }

  void palette_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void palette()
  {
    QFETCH(bool, dark);
    const ColorScheme s = appScheme(QColor::fromRgba(kOrange), dark);
    const QPalette p = paletteFor(s);
    // Both groups must agree, so that colours stay the same when the window loses the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      QCOMPARE(p.color(group, QPalette::Highlight), s.primary);
      QCOMPARE(p.color(group, QPalette::HighlightedText), s.onPrimary);
      QCOMPARE(p.color(group, QPalette::Window), s.surface);
      QCOMPARE(p.color(group, QPalette::WindowText), s.onSurface);
      QCOMPARE(p.color(group, QPalette::Button), s.surfaceContainerHigh);
      QCOMPARE(p.color(group, QPalette::ToolTipBase), s.inverseSurface);
      QCOMPARE(p.color(group, QPalette::ToolTipText), s.onInverseSurface);
    }
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      const QColor disabled = p.color(QPalette::Disabled, role);
      QVERIFY(disabled != p.color(QPalette::Active, role));
      // rgb() leaves the alpha out, so this compares the colour alone; the alpha is checked next,
      // with room for its 16-bit rounding.
      QCOMPARE(disabled.rgb(), s.onSurface.rgb());
      QVERIFY(std::abs(disabled.alphaF() - 0.38) < 0.001);
    }
    QVERIFY(p.color(QPalette::Disabled, QPalette::Button) != p.color(QPalette::Active, QPalette::Button));
  }
};

QZ_TEST_MAIN(AccentTest)
#include "tst_accent.moc"
