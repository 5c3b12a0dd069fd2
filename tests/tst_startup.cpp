/*
 * Exercises program start-up without a real window or screen. A recording window logs the calls
 * made on it as text, and a fake screen source supplies display geometry, so the tests can compare
 * call order as well as end state. Two pure steps are checked with data tables: centring a window
 * on a display, and picking the path to open from the arguments. A last test covers the decoding
 * of raw argv bytes that produces such arguments.
 */
#include "startup/arguments.h"
#include "startup/startup.h"
#include "support/isolated_test_main.h"
#include "support/recording_window_control.h"

namespace {

// Holds three independent answers and does not check them against each other, so a test that sets
// a primary should also put it in the display list. Left untouched, it reports no primary, no
// displays and a pointer at (0, 0).
class FakeScreens : public ScreenQuery
{
public:
  std::optional<DisplayInfo> primary;
  QList<DisplayInfo> displays;
  QPointF pointer;
  std::optional<DisplayInfo> primaryDisplay() override { return primary; }
  QList<DisplayInfo> allDisplays() override { return displays; }
  QPointF cursorScreenPoint() override { return pointer; }
};

// The inset is cut from the bottom only, as a bottom task bar would do, and the origin stays put.
// With 1080 high and an inset of 40, the work area is 1040 high, its middle is 520, and an 860
// high window lands at y = 520 - 430 = 90.
DisplayInfo display(double x, double y, double w, double h, double workInset = 0)
{
  return DisplayInfo{QSizeF(w, h), QPointF(x, y), QSizeF(w, h - workInset), 1.0};
}

// The whole sequence for a window in its normal state: the three state queries answer no, so no
// call to leave a state follows them. The size is set before the position, and "show" must not
// appear here. The position is the centre of a 1920x1040 work area: 960 - 650 = 310 and 520 - 430
// = 90.
const QStringList kPreparedWindowCalls = {
    "ensureInitialized",
    "waitUntilReadyToShow",
    "setTitleBarStyle hidden=1 buttons=1",
    "isFullScreen",
    "isMaximized",
    "isMinimized",
    "setBounds width=1300 height=860",
    "getBounds",
    "setBounds x=310 y=90",
    "setMinimumSize 900x600",
    "setTitle QUELT ZALB",
};

} // namespace

// Specialises a Qt template, so it has to stay at global scope, outside the unnamed namespace; the
// path table below stores this type in a column.
Q_DECLARE_METATYPE(std::optional<QString>)

class StartupTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void windowIsPreparedInOrder()
  {
    RecordingWindowControl window;
    FakeScreens screens;
    screens.primary = display(0, 0, 1920, 1080, 40);
    screens.displays = {*screens.primary};
    screens.pointer = QPointF(100, 100);
    QFuture<void> done = prepareWindow(window, screens);
    // Waiting this way keeps the event loop running, so steps that are queued on it can finish.
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(window.calls, kPreparedWindowCalls); // still hidden
  }

  // The root is built with the chosen path between the preparation and the
  // ready action, so the window never shows without its content.
  void startUpBuildsTheRootBeforeShowing()
  {
    const QString folder = testenv::root() + "/start";
    QVERIFY(QDir().mkpath(folder));
    RecordingWindowControl window;
    FakeScreens screens;
    screens.primary = display(0, 0, 1920, 1080, 40);
    screens.displays = {*screens.primary};
    screens.pointer = QPointF(100, 100);
    // The missing file comes first so that the folder is only chosen if unusable arguments are
    // skipped.
    QFuture<void> done = startUp(window, screens, {testenv::root() + "/missing.png", folder},
                                 [&window](const std::optional<QString> &path) {
                                   // Logs into the same list as the window calls, which gives the
                                   // root's place in the sequence.
                                   window.calls << "root " + path.value_or("none");
                                 });
    QTRY_VERIFY(window.calls.endsWith("maximize"));
    QVERIFY(done.isFinished());
    const qsizetype root = window.calls.indexOf("root " + folder);
    QVERIFY(root > window.calls.indexOf("setTitle QUELT ZALB"));
    // Comparing the entire tail also proves that nothing else touches the window after the root is
    // built.
    QCOMPARE(window.calls.mid(root + 1), (QStringList{"isMinimized", "show", "maximize"}));
  }

  void windowLeavesFullScreenMaximisedAndMinimisedStates()
  {
    RecordingWindowControl window;
    window.fullScreen = true;
    window.maximized = true;
    window.minimized = true;
    FakeScreens screens;
    screens.primary = display(0, 0, 1920, 1080, 40);
    screens.displays = {*screens.primary};
    // The returned future is dropped, so the wait for the final "maximize" is what keeps the local
    // window and screens alive until start-up is done with them.
    startUp(window, screens, {}, [](const std::optional<QString> &) {});
    QTRY_VERIFY(window.calls.endsWith("maximize"));
    // Each query that answers yes is followed at once by the call that leaves that state, and all
    // three are left before the size is set.
    const QStringList expectedStart = {"ensureInitialized", "waitUntilReadyToShow",
                                       "setTitleBarStyle hidden=1 buttons=1", "isFullScreen",
                                       "setFullScreen 0", "isMaximized", "unmaximize",
                                       "isMinimized", "restore",
                                       "setBounds width=1300 height=860"};
    QCOMPARE(window.calls.mid(0, expectedStart.size()), expectedStart);
    // Maximised is true again because start-up ends by maximising, not because the initial state
    // survived.
    QVERIFY(!window.minimized && !window.fullScreen && window.maximized);
  }

  void centring_data()
  {
    QTest::addColumn<QList<DisplayInfo>>("displays");
    QTest::addColumn<int>("primaryIndex"); // -1: no primary display
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<std::optional<QPointF>>("expected");
    const QList<DisplayInfo> two = {display(0, 0, 1920, 1080, 40), display(1920, 0, 2560, 1440, 48)};
    QTest::newRow("pointer on primary") << two << 0 << QPointF(50, 50) << std::optional(QPointF(310, 90));
    // The pointer's display wins over the primary. The second work area is 2560x1392 from x =
    // 1920, so its middle is (3200, 696) and the result is (2550, 266).
    QTest::newRow("pointer on secondary")
        << two << 0 << QPointF(2500, 700) << std::optional(QPointF(1920 + 1280 - 650, 696 - 430));
    QTest::newRow("pointer outside every screen")
        << two << 0 << QPointF(-5000, -5000) << std::optional(QPointF(310, 90));
    QTest::newRow("secondary is primary, pointer nowhere")
        << two << 1 << QPointF(9999, 9999) << std::optional(QPointF(2550, 266));
    // Negative origins must work too. The window is 10 wider than the 1280 wide display, so x
    // becomes -1290: it overhangs by 10 on both sides and is not clamped to the edge.
    const QList<DisplayInfo> left = {display(0, 0, 1920, 1080), display(-1280, 200, 1280, 1024)};
    QTest::newRow("display left of primary")
        << left << 0 << QPointF(-10, 300) << std::optional(QPointF(-1280 + 640 - 650, 200 + 512 - 430));
    // With no work area given, the full size centred from the origin is used: 800 - 650 = 150 and
    // 450 - 430 = 20.
    DisplayInfo noWorkArea{QSizeF(1600, 900), std::nullopt, std::nullopt, 1.0};
    QTest::newRow("display without work area")
        << QList<DisplayInfo>{noWorkArea} << 0 << QPointF(5, 5) << std::optional(QPointF(150, 20));
    // Last fallback before giving up: the first display in the list.
    QTest::newRow("no primary, pointer outside")
        << two << -1 << QPointF(-1, -1) << std::optional(QPointF(310, 90));
    QTest::newRow("no screens at all") << QList<DisplayInfo>{} << -1 << QPointF(5, 5)
                                       << std::optional<QPointF>();
  }
  void centring()
  {
    QFETCH(QList<DisplayInfo>, displays);
    QFETCH(int, primaryIndex);
    QFETCH(QPointF, pointer);
    QFETCH(std::optional<QPointF>, expected);
    const std::optional<DisplayInfo> primary =
        primaryIndex >= 0 ? std::optional(displays.at(primaryIndex)) : std::nullopt;
    QCOMPARE(centredPosition(QSizeF(1300, 860), primary, displays, pointer), expected);
  }

  void noScreensLeavesTheWindowWhereItIs()
  {
    RecordingWindowControl window;
    FakeScreens screens;
    QFuture<void> done = prepareWindow(window, screens);
    QTRY_VERIFY(done.isFinished());
    // Only the resize remains, since without a display there is no position to compute. The filter
    // does not match "getBounds".
    QCOMPARE(window.calls.filter("setBounds"), QStringList{"setBounds width=1300 height=860"});
  }

  void startupPathChoice_data()
  {
    const QString root = testenv::root() + "/args";
    QDir().mkpath(root + "/folder");
    // A directory despite its name, for the row which shows that the file type on disk outweighs
    // the extension.
    QDir().mkpath(root + "/Holiday.jpg");
    testenv::writeFile(root + "/notes.txt", "text");
    testenv::writeImage(root + "/a b/photo é.png", 4, 4);
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("none") << QStringList{} << std::optional<QString>();
    // Order decides among usable arguments: the folder precedes the image, so it is taken.
    QTest::newRow("missing, text, folder, image: the folder")
        << QStringList{root + "/missing.png", root + "/notes.txt", root + "/folder", root + "/a b/photo é.png"}
        << std::optional(root + "/folder");
    QTest::newRow("image with spaces and accents")
        << QStringList{"", root + "/a b/photo é.png"} << std::optional(root + "/a b/photo é.png");
    QTest::newRow("folder named like an image is a folder")
        << QStringList{root + "/Holiday.jpg"} << std::optional(root + "/Holiday.jpg");
    QTest::newRow("nothing qualifies")
        << QStringList{"", root + "/notes.txt", root + "/nope"} << std::optional<QString>();
    // A path the system refuses by its length may name a real file: it goes
    // on to the viewer, which says it cannot open it; anything that opens
    // comes first.
    const QString tooLong = root + QString("/folder").repeated(600) + "/a.png";
    // 256 letters plus ".png" make a name of 260 bytes, over the 255 limit while the whole path
    // stays far shorter. The path above exceeds the other limit: 600 repeats of 7 characters are
    // already 4200.
    const QString nameTooLong = root + "/" + QString(256, 'n') + ".png";
    // A path that is merely missing is dropped, while the first over-long one is kept as the
    // fallback.
    QTest::newRow("a path over 4096 bytes")
        << QStringList{root + "/nope", tooLong, nameTooLong} << std::optional(tooLong);
    QTest::newRow("a name over 255 bytes") << QStringList{nameTooLong} << std::optional(nameTooLong);
    // The fallback is used only once no argument opens, so a later folder still beats an earlier
    // over-long path.
    QTest::newRow("too long, then a folder: the folder")
        << QStringList{tooLong, root + "/folder"} << std::optional(root + "/folder");
  }
  void startupPathChoice()
  {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(chooseStartupPath(arguments), expected);
  }

  void argumentsFromCommandLine()
  {
    // Two entries are not valid UTF-8: one holds the bytes ff fe, which never occur in it, and the
    // last ends halfway through a two-byte character. The four-byte character checks text beyond
    // the 16-bit range.
    const char *argv[] = {"/usr/bin/quelt_zalb", "/photos/a b.jpg", "", "caf\xc3\xa9.png",
                          "bad\xff\xfe.png", "\xf0\x9f\x93\xb7.heic", "half\xc3"};
    const QStringList arguments = argumentsFromArgv(7, argv);
    // The program name is dropped, and undecodable entries become empty strings instead of
    // vanishing, so seven entries give six arguments in their original positions. Path choice then
    // skips the empty ones.
    const QStringList expected = {"/photos/a b.jpg", "", QString::fromUtf8("café.png"), "",
                                  QString::fromUtf8("\xf0\x9f\x93\xb7.heic"), ""};
    QCOMPARE(arguments, expected);
    QCOMPARE(argumentsFromArgv(1, argv), QStringList{});
  }
};

QZ_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
