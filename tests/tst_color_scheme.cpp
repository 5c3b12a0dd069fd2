/*
 * Checks the colour scheme generator and the HCT conversions, from published hex values down to
 * single coordinates. Most tests are pairs: a slot ending in _data fills a table, and QTest then
 * runs the slot of the same name once for each row, which fetches its columns by name. Columns of
 * type RoleMember carry a pointer to a QColor member of ColorScheme, so one test body can read
 * whichever role the row asks for. The tone and contrast tests loop over accentPalette() inside
 * the body, so a row stops at its first failing accent. The other tests take RGB values to Hct and
 * back, or ask Hct::solve for a colour and measure what came out.
 */
#include "settings/accent_palette.h"
#include "support/isolated_test_main.h"
#include "theme/color_scheme.h"
#include "theme/hct.h"
#include "theme/srgb.h"

#include <cmath>

using RoleMember = QColor ColorScheme::*;
// Test tables store their cells by metatype, so addColumn and QFETCH need this type declared to
// Qt. The macro specialises a Qt template and has to stay at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(RoleMember)

namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
  // Element 1 is Y, the luminance. Dividing by 100 takes it from a scale where white is 100 to the
  // 0 to 1 range the ratio is defined on.
  const double ya = colormath::xyzFromRgb(a.rgb())[1] / 100.0;
  const double yb = colormath::xyzFromRgb(b.rgb())[1] / 100.0;
  // Sorting by luminance makes the order of the arguments irrelevant, and the 0.05 keeps the
  // divisor above zero for black. Black against white gives 1.05 / 0.05 = 21, two equal colours
  // give 1.
  return (std::max(ya, yb) + 0.05) / (std::min(ya, yb) + 0.05);
}

// Distance between two hues the shorter way round the circle, from 0 to 180 degrees. For 359 and 1
// the difference is 358, and min(358, 2) gives 2.
double hueDistance(double a, double b)
{
  // fmod folds differences of a full turn or more, so 370 and 0 are 10 apart; without it 360 - d
  // could go negative.
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

} // namespace

// Holds no state between tests: each slot builds the schemes or colours it needs, so slots can be
// added, removed or reordered freely as long as a _data slot keeps the name of its test.
class ColorSchemeTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  // Schemes Material's own generator publishes for these seeds. (The
  // hand-tuned "baseline" scheme on Material's site, outline #79747E,
  // surface container #F3EDF7, is not the one generated from #6750A4.)
  void publishedValues_data()
  {
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<RoleMember>("role");
    QTest::addColumn<QString>("expected");
    // The values have to be streamed in the order of the addColumn calls and with the types of the
    // columns; going through typed parameters settles both in one place.
    const auto row = [](const char *name, uint seed, bool dark, RoleMember role, const char *hex) {
      QTest::newRow(name) << seed << dark << role << QString(hex);
    };
    // The top byte is alpha, so FF makes the seed opaque. The row names leave it out.
    const uint purple = 0xFF6750A4;
    row("6750A4 light primary", purple, false, &ColorScheme::primary, "#65558f");
    row("6750A4 light onSurface", purple, false, &ColorScheme::onSurface, "#1d1b20");
    row("6750A4 light surface", purple, false, &ColorScheme::surface, "#fdf7ff");
    row("6750A4 light secondaryContainer", purple, false, &ColorScheme::secondaryContainer, "#e8def8");
    row("6750A4 light primaryContainer", purple, false, &ColorScheme::primaryContainer, "#e9ddff");
    row("6750A4 light secondary", purple, false, &ColorScheme::secondary, "#625b71");
    row("6750A4 light tertiary", purple, false, &ColorScheme::tertiary, "#7e5260");
    row("6750A4 light error", purple, false, &ColorScheme::error, "#ba1a1a");
    row("6750A4 light errorContainer", purple, false, &ColorScheme::errorContainer, "#ffdad6");
    // The same hex as the dark primary in the next row. The blue seed shows the same pairing with
    // #a0cafd, so a change to one of the two roles' tones breaks the match.
    row("6750A4 light inversePrimary", purple, false, &ColorScheme::inversePrimary, "#cfbdfe");
    row("6750A4 dark primary", purple, true, &ColorScheme::primary, "#cfbdfe");
    row("6750A4 dark onSurface", purple, true, &ColorScheme::onSurface, "#e6e0e9");
    row("6750A4 dark surface", purple, true, &ColorScheme::surface, "#141218");
    row("6750A4 dark secondaryContainer", purple, true, &ColorScheme::secondaryContainer, "#4a4458");
    row("6750A4 dark onPrimary", purple, true, &ColorScheme::onPrimary, "#36275d");
    row("6750A4 dark primaryContainer", purple, true, &ColorScheme::primaryContainer, "#4d3d75");

    const uint blue = 0xFF2196F3;
    row("2196F3 light primary", blue, false, &ColorScheme::primary, "#36618e");
    row("2196F3 light primaryContainer", blue, false, &ColorScheme::primaryContainer, "#d1e4ff");
    row("2196F3 light inversePrimary", blue, false, &ColorScheme::inversePrimary, "#a0cafd");
    row("2196F3 light secondary", blue, false, &ColorScheme::secondary, "#535f70");
    row("2196F3 light secondaryContainer", blue, false, &ColorScheme::secondaryContainer, "#d7e3f7");
    row("2196F3 light tertiary", blue, false, &ColorScheme::tertiary, "#6b5778");
    row("2196F3 light tertiaryContainer", blue, false, &ColorScheme::tertiaryContainer, "#f2daff");
    row("2196F3 light surface", blue, false, &ColorScheme::surface, "#f8f9ff");
    row("2196F3 light onSurface", blue, false, &ColorScheme::onSurface, "#191c20");
    row("2196F3 light surfaceVariant", blue, false, &ColorScheme::surfaceVariant, "#dfe2eb");
    row("2196F3 light onSurfaceVariant", blue, false, &ColorScheme::onSurfaceVariant, "#43474e");
    row("2196F3 light outline", blue, false, &ColorScheme::outline, "#73777f");
    row("2196F3 light outlineVariant", blue, false, &ColorScheme::outlineVariant, "#c3c7cf");
    row("2196F3 light inverseSurface", blue, false, &ColorScheme::inverseSurface, "#2e3135");
    row("2196F3 light onInverseSurface", blue, false, &ColorScheme::onInverseSurface, "#eff0f7");
    row("2196F3 dark primary", blue, true, &ColorScheme::primary, "#a0cafd");
    row("2196F3 dark onPrimary", blue, true, &ColorScheme::onPrimary, "#003258");
    row("2196F3 dark primaryContainer", blue, true, &ColorScheme::primaryContainer, "#194975");
    row("2196F3 dark secondary", blue, true, &ColorScheme::secondary, "#bbc7db");
    row("2196F3 dark onSurface", blue, true, &ColorScheme::onSurface, "#e1e2e8");
  }
  void publishedValues()
  {
    QFETCH(uint, seed);
    QFETCH(bool, dark);
    QFETCH(RoleMember, role);
    QFETCH(QString, expected);
    const ColorScheme scheme = tonalSpotScheme(seed, dark);
    // name() gives lower-case #rrggbb without alpha, so the expected strings must be lower case
    // too. The match is exact: a single channel one step off fails the row.
    QCOMPARE((scheme.*role).name(), expected);
  }

  // Each role sits at its tone: the scheme's tones for a role are the same
  // for every seed, so the L* of the rounded colour stays within rounding.
  void rolesSitAtTheirTones_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<RoleMember>("role");
    QTest::addColumn<double>("tone");
    // One call makes two rows, light and dark. The double parameters also turn the whole numbers
    // below into the type of the tone column, which a bare 40 streamed into it would not have.
    const auto row = [](const char *name, RoleMember role, double light, double dark) {
      QTest::newRow(qPrintable(QString("%1 light").arg(name))) << false << role << light;
      QTest::newRow(qPrintable(QString("%1 dark").arg(name))) << true << role << dark;
    };
    row("primary", &ColorScheme::primary, 40, 80);
    row("onPrimaryContainer", &ColorScheme::onPrimaryContainer, 30, 90);
    row("surfaceDim", &ColorScheme::surfaceDim, 87, 6);
    row("surfaceBright", &ColorScheme::surfaceBright, 98, 24);
    row("surfaceContainerLowest", &ColorScheme::surfaceContainerLowest, 100, 4);
    row("surfaceContainerLow", &ColorScheme::surfaceContainerLow, 96, 10);
    row("surfaceContainer", &ColorScheme::surfaceContainer, 94, 12);
    row("surfaceContainerHigh", &ColorScheme::surfaceContainerHigh, 92, 17);
    row("surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, 90, 22);
    row("inverseSurface", &ColorScheme::inverseSurface, 20, 90);
    row("onInverseSurface", &ColorScheme::onInverseSurface, 95, 20);
    row("outline", &ColorScheme::outline, 50, 60);
    row("outlineVariant", &ColorScheme::outlineVariant, 80, 30);
    row("errorContainer", &ColorScheme::errorContainer, 90, 30);
    row("scrim", &ColorScheme::scrim, 0, 0);
  }
  void rolesSitAtTheirTones()
  {
    QFETCH(bool, dark);
    QFETCH(RoleMember, role);
    QFETCH(double, tone);
    for (const AccentEntry &accent : accentPalette()) {
      // The scheme is a temporary that ends with this statement, so the role's colour is copied
      // out of it rather than kept by reference into it.
      const QColor color = tonalSpotScheme(accent.color, dark).*role;
      // One 8-bit step moves L* by at most about 0.4 (near black).
      QVERIFY2(std::abs(colormath::lstarFromRgb(color.rgb()) - tone) < 0.5,
               qPrintable(accent.key + " " + color.name()));
    }
  }

  // Text roles stay readable on their backgrounds for every accent.
  void textContrast_data()
  {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<RoleMember>("foreground");
    QTest::addColumn<RoleMember>("background");
    QTest::addColumn<double>("minimum");
    // Each pair is written once and gets a row for both modes, with the mode in the row's name to
    // keep the names distinct.
    for (bool dark : {false, true}) {
      const char *mode = dark ? "dark" : "light";
      const auto row = [&](const char *name, RoleMember fg, RoleMember bg, double minimum) {
        QTest::newRow(qPrintable(QString("%1 %2").arg(name, mode))) << dark << fg << bg << minimum;
      };
      // The minimums are WCAG's contrast levels: 4.5 for normal text at level AA, 7 for the
      // stricter AAA, and 3 for graphical parts such as outlines.
      row("onPrimary on primary", &ColorScheme::onPrimary, &ColorScheme::primary, 4.5);
      row("onPrimaryContainer on primaryContainer", &ColorScheme::onPrimaryContainer,
          &ColorScheme::primaryContainer, 4.5);
      row("onSecondaryContainer on secondaryContainer", &ColorScheme::onSecondaryContainer,
          &ColorScheme::secondaryContainer, 4.5);
      row("onError on error", &ColorScheme::onError, &ColorScheme::error, 4.5);
      // By the tones checked above, surfaceDim is the darkest light surface listed (87) and
      // surfaceBright the lightest dark one (24). Dark text on the first and light text on the
      // second are the hardest cases, so the surfaces between them need no rows of their own.
      row("onSurface on surfaceDim", &ColorScheme::onSurface, &ColorScheme::surfaceDim, 7.0);
      row("onSurface on surfaceBright", &ColorScheme::onSurface, &ColorScheme::surfaceBright, 7.0);
      row("onSurfaceVariant on surfaceContainerHighest", &ColorScheme::onSurfaceVariant,
          &ColorScheme::surfaceContainerHighest, 4.5);
      row("onInverseSurface on inverseSurface", &ColorScheme::onInverseSurface, &ColorScheme::inverseSurface, 7.0);
      row("outline on surface", &ColorScheme::outline, &ColorScheme::surface, 3.0);
    }
  }
  void textContrast()
  {
    QFETCH(bool, dark);
    QFETCH(RoleMember, foreground);
    QFETCH(RoleMember, background);
    QFETCH(double, minimum);
    for (const AccentEntry &accent : accentPalette()) {
      const ColorScheme s = tonalSpotScheme(accent.color, dark);
      const double ratio = contrast(s.*foreground, s.*background);
      // The row names only mode and pair, so the message has to say which accent failed and how
      // far off its ratio was.
      QVERIFY2(ratio >= minimum, qPrintable(QString("%1: %2").arg(accent.key).arg(ratio)));
    }
  }

  void roundTrip_data()
  {
    QTest::addColumn<uint>("rgb");
    QTest::newRow("red") << 0xFFFF0000u;
    QTest::newRow("green") << 0xFF00FF00u;
    QTest::newRow("blue") << 0xFF0000FFu;
    QTest::newRow("yellow") << 0xFFFFFF00u;
    QTest::newRow("cyan") << 0xFF00FFFFu;
    QTest::newRow("magenta") << 0xFFFF00FFu;
    // This row and the next two are greys, at both ends of the scale and in the middle. Their
    // chroma is tiny, so the hue says little, and the way back depends almost wholly on the tone.
    QTest::newRow("near black") << 0xFF010101u;
    QTest::newRow("near white") << 0xFFFEFEFEu;
    QTest::newRow("mid grey") << 0xFF777777u;
    QTest::newRow("dark blue-ish") << 0xFF010203u;
    QTest::newRow("seed 6750A4") << 0xFF6750A4u;
    // Here the accents are rows rather than a loop in the test, so one that fails does not hide
    // the others.
    for (const AccentEntry &accent : accentPalette())
      QTest::newRow(qPrintable("accent " + accent.key)) << uint(accent.color);
  }
  void roundTrip()
  {
    QFETCH(uint, rgb);
    const Hct hct = Hct::fromRgb(rgb);
    // Comparing names makes a failure print readable hex values. It leaves alpha out; the grid
    // test below compares the whole QRgb instead.
    QCOMPARE(QColor::fromRgb(hct.toRgb()).name(), QColor::fromRgb(rgb).name());
  }

  // Every colour of a 16-level grid of the sRGB cube comes back unchanged.
  void roundTripGrid()
  {
    // 255 is 15 * 17, so steps of 17 land on both 0 and 255 and give 16 levels a channel, 4096
    // colours in all.
    for (int r = 0; r < 256; r += 17)
      for (int g = 0; g < 256; g += 17)
        for (int b = 0; b < 256; b += 17) {
          // qRgb sets alpha to 255, so the comparison below also requires toRgb() to return an
          // opaque colour.
          const QRgb rgb = qRgb(r, g, b);
          const QRgb back = Hct::fromRgb(rgb).toRgb();
          // QFAIL leaves the test at the first mismatch, so the message names one colour rather
          // than a flood of them.
          if (back != rgb)
            QFAIL(qPrintable(QColor::fromRgb(rgb).name() + " came back as " + QColor::fromRgb(back).name()));
        }
  }

  // Published HCT coordinates. White keeps a trace of chroma: CAM16 adapts
  // only partly to the D65 white under these viewing conditions.
  void hctCoordinates_data()
  {
    QTest::addColumn<uint>("rgb");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    QTest::newRow("white") << 0xFFFFFFFFu << 209.492 << 2.869 << 100.0;
    QTest::newRow("red") << 0xFFFF0000u << 27.408 << 113.357 << 53.233;
    QTest::newRow("green") << 0xFF00FF00u << 142.139 << 108.410 << 87.737;
    QTest::newRow("blue") << 0xFF0000FFu << 282.788 << 87.230 << 32.302;
  }
  void hctCoordinates()
  {
    QFETCH(uint, rgb);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    const Hct hct = Hct::fromRgb(rgb);
    // A plain difference is enough for hue, as the hues in the table lie well away from the seam
    // at 0/360; the nearest is red's 27.408. A row close to the seam would need hueDistance().
    QVERIFY2(std::abs(hct.hue - hue) < 0.01, qPrintable(QString::number(hct.hue)));
    QVERIFY2(std::abs(hct.chroma - chroma) < 0.01, qPrintable(QString::number(hct.chroma)));
    QVERIFY2(std::abs(hct.tone - tone) < 0.01, qPrintable(QString::number(hct.tone)));
  }

  void tonesOfBlackAndWhite()
  {
    const Hct black = Hct::fromRgb(0xFF000000);
    const Hct white = Hct::fromRgb(0xFFFFFFFF);
    QVERIFY(std::abs(black.tone) < 1e-9);
    QVERIFY(std::abs(white.tone - 100.0) < 1e-9);
    // Only black is held to zero chroma. White keeps about 2.869, as the table above shows.
    QVERIFY(black.chroma < 1e-6);
    // At tone 0 or 100 black or white is the only colour there is, so the hue of 120 and the
    // chroma of 40 asked for have to give way to the tone.
    QCOMPARE(Hct::solve(120, 40, 0), QRgb(0xFF000000));
    QCOMPARE(Hct::solve(120, 40, 100), QRgb(0xFFFFFFFF));
    // With no chroma the hue has no meaning, and the answer has to be exactly the grey that
    // rgbFromLstar() gives for the same tone.
    QCOMPARE(Hct::solve(0, 0, 50), colormath::rgbFromLstar(50));
  }

  // Asking for more chroma than sRGB has keeps the hue and the tone and
  // gives the most chroma there is, on the surface of the sRGB cube.
  void outOfGamutKeepsHueAndTone_data()
  {
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("tone");
    QTest::newRow("red 50") << 25.0 << 50.0;
    QTest::newRow("yellow 90") << 100.0 << 90.0;
    QTest::newRow("green 70") << 142.0 << 70.0;
    QTest::newRow("blue 30") << 282.0 << 30.0;
    QTest::newRow("violet 10") << 300.0 << 10.0;
    QTest::newRow("cyan 95") << 200.0 << 95.0;
  }
  void outOfGamutKeepsHueAndTone()
  {
    QFETCH(double, hue);
    QFETCH(double, tone);
    // A chroma of 200 is out of reach: even pure red, the most colourful in the coordinates table,
    // has 113.357. So each row forces the solver to cut chroma.
    const QRgb rgb = Hct::solve(hue, 200.0, tone);
    const Hct got = Hct::fromRgb(rgb);
    // Measured on the colour after rounding to 8 bits, hence looser limits than the 0.01 used for
    // the coordinates.
    QVERIFY2(std::abs(got.tone - tone) < 0.5, qPrintable(QString::number(got.tone)));
    QVERIFY2(hueDistance(got.hue, hue) < 2.0, qPrintable(QString::number(got.hue)));
    // At the boundary: one channel is (nearly) at 0 or 255.
    const int channels[] = {qRed(rgb), qGreen(rgb), qBlue(rgb)};
    // One step of slack allows for rounding at the boundary. Black or white would pass this check
    // too, but the tone check above rules them out, as the rows ask for tones from 10 to 95.
    QVERIFY(std::any_of(std::begin(channels), std::end(channels), [](int c) { return c <= 1 || c >= 254; }));
  }
};

// The include below brings in the code moc generates for the Q_OBJECT class above. A class defined
// in a .cpp file needs it, or its meta-object would be undefined at link time.
QZ_TEST_MAIN(ColorSchemeTest)
#include "tst_color_scheme.moc"
