#pragma once
// Test entry that gives every test process its own, private world:
// a fresh temporary folder holding HOME, APPDATA, the XDG folders and TMPDIR,
// so no test reads or writes the real user's settings, cache or trash.
// Use QZ_TEST_MAIN(TestClass) instead of QTEST_MAIN: it runs the test under a
// QGuiApplication, as the core needs no widgets. Tests of widgets use
// QZ_WIDGET_TEST_MAIN from isolated_widget_test_main.h.

#include <QGuiApplication>
#include <QFuture>
#include <QtTest/QtTest>

namespace testenv {

/// Creates the private folders and points the environment at them.
/// Must run before the QApplication is created. Returns the root folder.
QString isolateEnvironment();

/// Removes the private folders created by isolateEnvironment().
void removeEnvironment(const QString &root);

/// The private root folder of this test process.
QString root();

/// Writes bytes to a file, creating parent folders; fails the test on error.
bool writeFile(const QString &path, const QByteArray &bytes);

/// Writes a small solid-colour image in the format given by the extension.
bool writeImage(const QString &path, int width, int height, QColor color = Qt::red);

/// A picture with detail everywhere (a hashed pattern over two gradients), so
/// that no decoder finds it quick: large ones take long enough to decode to
/// be stopped part way.
QImage detailedImage(int width, int height);

/// Runs the event loop until the future has finished; false on timeout.
template <typename T>
bool waitForFuture(const QFuture<T> &future, int timeoutMs = 30000)
{
  return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

} // namespace testenv

/// The body of a test's main() under the given application class.
#define QZ_ISOLATED_MAIN(AppClass, TestObject)                                  \
  int main(int argc, char **argv)                                                \
  {                                                                              \
    const QString zTestRoot = testenv::isolateEnvironment();                     \
    int zResult = 0;                                                             \
    {                                                                            \
      AppClass app(argc, argv);                                                  \
      app.setAttribute(Qt::AA_Use96Dpi, true);                                   \
      TestObject tc;                                                             \
      QTEST_SET_MAIN_SOURCE_PATH                                                 \
      zResult = QTest::qExec(&tc, argc, argv);                                   \
    }                                                                            \
    testenv::removeEnvironment(zTestRoot);                                       \
    return zResult;                                                              \
  }

#define QZ_TEST_MAIN(TestObject) QZ_ISOLATED_MAIN(QGuiApplication, TestObject)
