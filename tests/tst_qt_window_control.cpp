/*
 * Drives a QtWindowControl over a real QWidget and checks both the widget's own state and what the
 * control reports through futures and listeners. EventLog turns each callback into a string, so
 * the order and number of events can be compared as one list. Tests that need a window on screen
 * call show(), let the event loop run until the window is exposed, and then change its state.
 * Others act before that point on purpose, to see a request wait or become part of the mapping.
 * The border test uses FramelessEdges alone, without a control.
 */
#include "support_ui/isolated_widget_test_main.h"
#include "ui/platform/frameless_edges.h"
#include "ui/platform/qt_window_control.h"

#include <memory>

namespace {

// Holds plain pointers and owns nothing. When removeOnMaximize is set, control must be set too,
// since the maximize callback calls through it.
class EventLog : public WindowListener
{
public:
  QStringList events;
  WindowControl *control = nullptr;
  WindowListener *removeOnMaximize = nullptr;
  void onWindowMaximize() override
  {
    events << "maximize";
    // Removes another listener while the event is still being delivered, which is the case the
    // dispatch test needs.
    if (removeOnMaximize)
      control->removeListener(removeOnMaximize);
  }
  void onWindowUnmaximize() override { events << "unmaximize"; }
  void onWindowRestore() override { events << "restore"; }
  void onWindowMinimize() override { events << "minimize"; }
  void onWindowEnterFullScreen() override { events << "enter-full-screen"; }
  void onWindowLeaveFullScreen() override { events << "leave-full-screen"; }
};

} // namespace

class QtWindowControlTest : public QObject
{
  Q_OBJECT
private Q_SLOTS:
  void operationsActOnTheWindow()
  {
    QWidget window;
    QtWindowControl control(&window);
    control.setTitleBarHidden(true, true);
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Two partial updates: the size alone, then the position alone. The expected rectangle (40,
    // 30, 1300 x 860) holds only if a field left out keeps its earlier value.
    control.setBounds({.width = 1300, .height = 860});
    control.setBounds({.x = 40, .y = 30});
    control.setMinimumSize(QSizeF(900, 600));
    control.setTitle("photo.jpg – QUELT ZALB");
    // result() blocks until the future has finished, and no event loop runs here, so the answer
    // must not depend on one.
    QCOMPARE(control.getBounds().result(), QRectF(40, 30, 1300, 860));
    QCOMPARE(window.minimumSize(), QSize(900, 600));
    QCOMPARE(window.windowTitle(), QString("photo.jpg – QUELT ZALB"));
    control.show();
    QTRY_VERIFY(window.isVisible()); // mapped on the next pass of the event loop
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!control.isMaximized().result());
    control.maximize();
    QVERIFY(control.isMaximized().result());
    control.unmaximize();
    QVERIFY(!control.isMaximized().result());
  }

  void fullScreenReturnsToThePreviousState()
  {
    QWidget window;
    QtWindowControl control(&window);
    control.show();
    QTRY_VERIFY(window.isVisible()); // mapped on the next pass of the event loop
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Maximised first, so that leaving full screen has a state to return to other than the plain
    // restored one.
    control.maximize();
    control.setFullScreen(true);
    QVERIFY(control.isFullScreen().result());
    control.setFullScreen(false);
    QVERIFY(!control.isFullScreen().result());
    QVERIFY(control.isMaximized().result());
  }

  void stateChangesReachListeners()
  {
    QWidget window;
    QtWindowControl control(&window);
    EventLog first, second;
    control.addListener(&first);
    control.addListener(&second);
    control.show();
    QTRY_VERIFY(window.isVisible()); // mapped on the next pass of the event loop
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    control.maximize();
    control.unmaximize();
    control.setFullScreen(true);
    control.setFullScreen(false);
    control.minimize();
    // The window was neither maximised nor full screen before it was minimised, so coming back
    // counts as "restore" and not as "unmaximize".
    control.restore();
    const QStringList expected = {"maximize",          "unmaximize", "enter-full-screen",
                                  "leave-full-screen", "minimize",   "restore"};
    // The whole list is compared, so an event reported twice fails as surely as a missing one.
    QCOMPARE(first.events, expected);
    QCOMPARE(second.events, expected);
  }

  void maximiseRightAfterShowIsPartOfTheMapping()
  {
    QWidget window;
    QtWindowControl control(&window);
    control.show();
    QVERIFY(!window.isVisible()); // mapped on the next pass of the event loop
    // Finished at once, unlike the next test: the window is not mapped yet, so the state can be
    // set before the mapping and there is no exposure to wait for.
    QVERIFY(control.maximize().isFinished());
    QTRY_VERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.isMaximized());
    QVERIFY(control.isMaximized().result());
  }

  void maximiseOfAWindowShownButNotExposedWaitsForExposure()
  {
    QWidget window;
    QtWindowControl control(&window);
    window.show(); // mapped by someone else just now
    QFuture<void> maximized = control.maximize();
    QVERIFY(!maximized.isFinished()); // not yet exposed: the request waits
    // Retrying runs the event loop, which delivers the exposure that the request waits for.
    QTRY_VERIFY(maximized.isFinished());
    QVERIFY(window.isMaximized());
  }

  void windowGoneBeforeExposureEndsTheMaximise_data()
  {
    QTest::addColumn<bool>("controlFirst");
    QTest::newRow("control destroyed, then window") << true;
    QTest::newRow("window destroyed, control alive") << false;
  }
  void windowGoneBeforeExposureEndsTheMaximise()
  {
    // The maximise waits for the window's first exposure; when the window
    // (and perhaps the control before it) goes away first, the wait ends
    // without touching either, and the maximise still finishes.
    QFETCH(bool, controlFirst);
    // Held by pointers so that each row can choose the order of destruction.
    auto window = std::make_unique<QWidget>();
    auto control = std::make_unique<QtWindowControl>(window.get());
    window->show(); // mapped, not exposed yet
    QFuture<void> maximized = control->maximize();
    QVERIFY2(!maximized.isFinished(), "the window was exposed at once: nothing waits");
    if (controlFirst)
      control.reset();
    window.reset(); // never exposed: no event loop ran since show()
    // Checked without running the event loop, so destroying the window must itself finish the
    // future.
    QVERIFY(maximized.isFinished());
    // A QPromise dropped before it finishes cancels its future; this tells a proper end from such
    // a drop.
    QVERIFY(!maximized.isCanceled());
    if (control)
      QVERIFY(!control->isMaximized().result());
  }

  void listenerRemovedDuringDispatchIsNotCalled()
  {
    QWidget window;
    QtWindowControl control(&window);
    EventLog first, second;
    first.control = &control;
    first.removeOnMaximize = &second;
    control.addListener(&first);
    control.addListener(&second);
    // Dispatched by hand, so the window need not be shown. The first listener was added first and
    // removes the second before its turn.
    control.dispatch(WindowEvent::Maximize);
    QCOMPARE(first.events, QStringList{"maximize"});
    QCOMPARE(second.events, QStringList{});
    QVERIFY(control.hasListeners());
    control.removeListener(&first);
    QVERIFY(!control.hasListeners());
  }

  void edgesNearTheBorderOnlyWhenRestored_data()
  {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("edges");
    // The window is 1000 x 700 and the border 6 wide: x = 997 is past 994 and so on the right
    // edge, while (6, 6) is already outside the left and top borders.
    QTest::newRow("middle") << QPoint(500, 300) << 0;
    QTest::newRow("left") << QPoint(2, 300) << int(Qt::LeftEdge);
    QTest::newRow("right") << QPoint(997, 300) << int(Qt::RightEdge);
    QTest::newRow("bottom right corner") << QPoint(999, 699) << int(Qt::RightEdge | Qt::BottomEdge);
    QTest::newRow("top left corner") << QPoint(0, 0) << int(Qt::LeftEdge | Qt::TopEdge);
    QTest::newRow("just inside") << QPoint(6, 6) << 0;
  }
  void edgesNearTheBorderOnlyWhenRestored()
  {
    QFETCH(QPoint, point);
    QFETCH(int, edges);
    QWidget window;
    window.resize(1000, 700);
    FramelessEdges frame(&window, 6);
    QCOMPARE(int(frame.edgesAt(point)), edges);
    // The same point must now give no edge, even where it gave one a moment ago.
    window.showMaximized();
    QCOMPARE(int(frame.edgesAt(point)), 0);
  }
};

QZ_WIDGET_TEST_MAIN(QtWindowControlTest)
#include "tst_qt_window_control.moc"
