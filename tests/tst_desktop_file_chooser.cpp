// The desktop's file chooser through the XDG desktop portal, on a private
// session bus (a real dbus-daemon of this test) with a stand-in portal on
// it: this machine runs no desktop portal. The stand-in records what the
// program asks and answers as the portal does, with a Response signal on
// the request object. A portal that refuses leaves the program's own dialog.

#include "support_ui/isolated_widget_test_main.h"

#include "services/dialogs/file_dialogs.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QProcess>
#include <QUrl>

namespace {

/// What the stand-in portal was asked.
struct Asked
{
  QString parent;
  QString title;
  QVariantMap options;
  QStringList patterns; ///< from the one filter
  // With several filters the last name would stay here, while the patterns of all of them would
  // pile up in one list.
  QString filterName;
};

/// The portal's FileChooser, answering every request with `uris` and `code`.
class StandInPortal : public QObject, protected QDBusContext
{
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
  // The connection is kept because the Response signal must leave from the one that owns the
  // portal's service name.
  explicit StandInPortal(QDBusConnection bus) : m_bus(bus) {}

  // One element for each call, refused ones included; init() empties it, so a test sees only its
  // own requests.
  QList<Asked> asked;
  // The response code: 0 for a choice, 1 for a cancel, 2 for another ending. init() does not reset
  // it or `uris`, so a test that expects an answer sets both.
  uint code = 0;
  QStringList uris;
  // Makes OpenFile answer with a D-Bus error, so no request path is returned and no Response
  // follows.
  bool refuse = false;

public Q_SLOTS:
  // The slot's name and parameter types form the method that callers see on the bus, so changing
  // them breaks the call. It answers in two steps: the request's path as the reply, then the
  // choice as a signal on that path.
  QDBusObjectPath OpenFile(const QString &parent, const QString &title, const QVariantMap &options)
  {
    Asked a{parent, title, options, {}, {}};
    if (options.contains("filters")) {
      // Nested containers arrive undecoded, as an array of (name, array of (type, pattern)). They
      // can only be read in sequence, with each begin call matched by its end call.
      const QDBusArgument filters = options.value("filters").value<QDBusArgument>();
      filters.beginArray();
      while (!filters.atEnd()) {
        filters.beginStructure();
        filters >> a.filterName;
        filters.beginArray();
        while (!filters.atEnd()) {
          // Only the pattern is kept, but the type comes first in the structure and has to be read
          // to reach it.
          uint type = 0;
          QString pattern;
          filters.beginStructure();
          filters >> type >> pattern;
          filters.endStructure();
          a.patterns << pattern;
        }
        filters.endArray();
        filters.endStructure();
      }
      filters.endArray();
    }
    // Recorded before the refusal, so a refused request is counted too.
    asked << a;
    if (refuse) {
      // sendErrorReply() also suppresses the normal reply, so the empty path returned next is
      // never sent.
      sendErrorReply(QDBusError::NotSupported, "no chooser here");
      return {};
    }
    // The request path contains the caller's unique bus name without its colon and with dots as
    // underscores: ":1.42" becomes "1_42". Together with the caller's own token this makes a path
    // the caller can work out, and listen on, before the reply arrives.
    QString sender = message().service();
    sender.remove(0, 1).replace('.', '_');
    const QString path =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
    // The choice comes later, as the user makes it.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
          // Runs from the event loop after OpenFile has returned. `path` is captured by value
          // because the local is gone by then, while `code` and `uris` are read only at this
          // moment.
          QDBusMessage response =
              QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
          response << code << QVariantMap{{"uris", uris}};
          m_bus.send(response);
        },
        Qt::QueuedConnection);
    return QDBusObjectPath(path);
  }

private:
  QDBusConnection m_bus;
};

// Finds the program's own dialog among the top-level windows; a dialog that exists but is hidden
// does not count. The caller does not own the result, which is null when there is none.
QFileDialog *visibleDialog()
{
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

} // namespace

class TestDesktopFileChooser : public QObject
{
  Q_OBJECT
  QProcess m_daemon;
  // Created once the bus is up and used by the tests to set the next answer and read what was
  // asked.
  std::unique_ptr<StandInPortal> m_portal;

private Q_SLOTS:
  void initTestCase()
  {
    // --nofork keeps the daemon a direct child, so cleanupTestCase can stop it. The address goes
    // to standard output, where its arrival also shows that the bus is ready.
    m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                   "--address=unix:path=" + testenv::root() + "/bus"});
    QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon is needed (package dbus)");
    QVERIFY(m_daemon.waitForReadyRead(10000));
    const QByteArray address = m_daemon.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before anything asks for the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // A connection of its own, apart from the shared session bus one, so the portal and the
    // program have different bus names although they run in one process.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QString::fromUtf8(address), "stand-in-portal");
    QVERIFY(portalBus.isConnected());
    m_portal = std::make_unique<StandInPortal>(portalBus);
    // The object is exported before the service name is taken, so nobody can find the name with no
    // chooser behind it.
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", m_portal.get(),
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));
  }

  void cleanupTestCase()
  {
    // The portal leaves the bus while the daemon still runs; the wait then lets the daemon end
    // before its QProcess is destroyed.
    QDBusConnection::disconnectFromBus("stand-in-portal");
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
  }

  // Runs before each data row as well as each test, which is why a count of exactly one request
  // holds in every row of pickImage.
  void init()
  {
    m_portal->asked.clear();
    m_portal->refuse = false;
  }

  void pickImage_data()
  {
    QTest::addColumn<uint>("code");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QString>("expected"); // empty: none
    const QString file = QString::fromUtf8("/photos/l'été 2024/IMG 1.HEIC");
    QTest::newRow("chosen") << 0u << QStringList{QUrl::fromLocalFile(file).toString()} << file;
    QTest::newRow("cancelled") << 1u << QStringList{} << QString();
    QTest::newRow("ended otherwise") << 2u << QStringList{} << QString();
    // The code reports success, yet a remote address has no local path, so the result must be the
    // same as for no choice.
    QTest::newRow("not a local file") << 0u << QStringList{"https://example.org/a.png"} << QString();
  }
  void pickImage()
  {
    QFETCH(uint, code);
    QFETCH(QStringList, uris);
    QFETCH(QString, expected);
    m_portal->code = code;
    m_portal->uris = uris;
    QFuture<std::optional<QString>> picked = systemFileDialogs().pickImage();
    QVERIFY(testenv::waitForFuture(picked, 10000));
    // The empty string in a row stands for no value, since the table's column cannot hold an
    // optional.
    QCOMPARE(picked.result(), expected.isEmpty() ? std::nullopt : std::optional(expected));
    QVERIFY(!visibleDialog()); // the desktop's chooser only
    QCOMPARE(m_portal->asked.size(), 1);
    const Asked &a = m_portal->asked.first();
    QVERIFY(!a.title.isEmpty());
    QCOMPARE(a.options.value("multiple").toBool(), false);
    QCOMPARE(a.options.value("directory").toBool(), false);
    QCOMPARE(a.filterName, QString("Images"));
    // An exact count: adding or dropping a supported extension means changing this number.
    QCOMPARE(a.patterns.size(), 26);
    QCOMPARE(a.patterns.first(), QString("*.png"));
    QVERIFY(a.patterns.contains("*.heic") && a.patterns.contains("*.dng"));
  }

  // Folders go through the same OpenFile method as images; only the `directory` option tells them
  // apart.
  void pickFolder()
  {
    m_portal->code = 0;
    m_portal->uris = {QUrl::fromLocalFile("/albums/summer 2024").toString()};
    QFuture<std::optional<QString>> picked = systemFileDialogs().pickFolder();
    QVERIFY(testenv::waitForFuture(picked, 10000));
    QCOMPARE(picked.result(), std::optional<QString>("/albums/summer 2024"));
    QCOMPARE(m_portal->asked.size(), 1);
    QCOMPARE(m_portal->asked.first().options.value("directory").toBool(), true);
  }

  void aRefusingPortalLeavesTheProgramsOwnDialog()
  {
    m_portal->refuse = true;
    QFuture<std::optional<QString>> picked = systemFileDialogs().pickImage();
    // The dialog appears only after the error reply has come back, so the check keeps the event
    // loop running until then.
    QTRY_VERIFY(visibleDialog());
    QCOMPARE(m_portal->asked.size(), 1);
    QVERIFY(!picked.isFinished());
    // Rejecting the dialog finishes the pending future, which gives the same empty result as a
    // cancel in the portal.
    visibleDialog()->reject();
    QVERIFY(testenv::waitForFuture(picked, 10000));
    QCOMPARE(picked.result(), std::optional<QString>());
  }
};

QZ_WIDGET_TEST_MAIN(TestDesktopFileChooser)
#include "tst_desktop_file_chooser.moc"
