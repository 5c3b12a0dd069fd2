// The update check element and its prompt: the 3 s schedule after the
// element is first shown, one check per process (a re-created element does
// not ask again), no request for a Store installation, the prompt's texts in
// both languages, and that only "Download" hands the installer link on.

#include "support_ui/isolated_widget_test_main.h"

#include "ui/quelt_apps/quelt_update_check.h"
#include "ui/quelt_apps/update_prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

/// Serves one manifest body on 127.0.0.1 and counts the requests.
class ManifestServer : public QObject
{
public:
  // The body stays the same for the server's lifetime; the port is picked by the system, and
  // address() reads it after listening has begun.
  explicit ManifestServer(QByteArray body) : m_body(std::move(body))
  {
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Once the header's blank line is seen, the request is counted and answered in one go, and
        // the connection is closed after the pending bytes are out.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          if (!socket->readAll().contains("\r\n\r\n"))
            return;
          ++requests;
          socket->write(
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
              QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  int requests = 0;

private:
  QTcpServer m_server;
  QByteArray m_body;
};

// Records what the prompt hands on instead of opening it. The environment keeps a plain pointer to
// it, so the harness has to be declared before the window and outlive it.
struct Harness
{
  QList<QUrl> opened;
  bool promptVisibleWhenOpened = false;
};

// Starts from the build's own environment and replaces the parts that depend on the machine. By
// default the check may run, starts without delay and compares with 1.0.2.
UpdateCheckEnvironment environment(const QString &server, Harness *harness, QString own = "1.0.2",
                                   int delayMs = 0)
{
  UpdateCheckEnvironment env = UpdateCheckEnvironment::fromBuild();
  env.settings.serverAddress = server;
  env.settings.delayAfterShown = std::chrono::milliseconds(delayMs);
  // The program's own gate refuses on Linux, so without this override no test here would reach the
  // server.
  env.allowed = [] { return true; };
  // The future is finished from the start, so the own version adds no waiting and does not depend
  // on the build's number.
  env.ownVersion = [own] { return QtFuture::makeReadyFuture<std::optional<QString>>(own); };
  // Stands in for opening the link: nothing is started, and the link is kept for comparison.
  env.openInstaller = [harness](const QUrl &url) {
    harness->opened.append(url);
    // Looks through all open windows at the very moment of the hand-over, because afterwards it
    // could no longer be told whether the prompt had closed first.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *prompt = w->findChild<UpdatePrompt *>(); prompt && prompt->isVisible())
        harness->promptVisibleWhenOpened = true;
  };
  return env;
}

/// A window holding the element, shown.
struct Window
{
  QWidget window;
  // Owned by the window through its parent, so the end of a Window also destroys the element.
  QueltUpdateCheck *check;
  // Showing the window is the last step, since that is what starts the schedule; by then the
  // element has its environment and its size.
  Window(const QString &lang, UpdateCheckEnvironment env)
  {
    window.resize(800, 600);
    // The language is passed as a function that answers "is it English?", so the element can ask
    // again later instead of keeping a fixed value.
    check = new QueltUpdateCheck(
        QStringLiteral("zalb"), [lang] { return lang == u"en"; }, new QLabel("viewer"), std::move(env),
        &window);
    // The window has no layout, so the element is given the full 800 x 600 area by hand.
    check->setGeometry(window.rect());
    window.show();
  }
  // Searches the whole tree below the window and gives null while no prompt exists; the tests use
  // that both to wait for one and to rule one out.
  UpdatePrompt *prompt() const { return window.findChild<UpdatePrompt *>(); }
};

} // namespace

class TestUpdatePrompt : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // Qt Test runs this before each test function and each data row. The claim lasts for the whole
  // process, so without the reset only the first window of the run would check.
  void init() { resetUpdateCheckClaimForTests(); }

  // Both rows describe the same case, 1.0.3 offered to a user of 1.0.2, so the two numbers must
  // land in the right places in each language.
  void texts_data()
  {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("later");
    QTest::addColumn<QString>("download");
    QTest::newRow("English") << true << "New version available"
                             << "QUELT ZALB 1.0.3 is available (you have 1.0.2).\n"
                                "Download and run the installer: your settings and files are kept."
                             << "Later"
                             << "Download";
    QTest::newRow("French") << false << "Nouvelle version disponible"
                            << QString::fromUtf8("QUELT ZALB 1.0.3 est disponible (vous avez la 1.0.2).\n"
                                                 "Téléchargez et lancez l'installeur : vos réglages et vos "
                                                 "fichiers sont conservés.")
                            << "Plus tard" << QString::fromUtf8("Télécharger");
  }
  void texts()
  {
    QFETCH(bool, english);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, later);
    QFETCH(QString, download);
    ManifestServer server(R"({"zalb":"1.0.3"})");
    Harness harness;
    Window w(english ? "en" : "fr", environment(server.address(), &harness));
    // The answer comes through the event loop, which this macro keeps running while it repeats the
    // test.
    QTRY_VERIFY(w.prompt());
    QCOMPARE(w.prompt()->findChild<QLabel *>("update-prompt-title")->text(), title);
    QCOMPARE(w.prompt()->findChild<QLabel *>("update-prompt-message")->text(), message);
    QCOMPARE(w.prompt()->findChild<QPushButton *>("update-prompt-later")->text(), later);
    QCOMPARE(w.prompt()->findChild<QPushButton *>("update-prompt-download")->text(), download);
    // The text function is also called directly with the same values, so the label and the
    // function cannot drift apart.
    QCOMPARE(updatePromptTexts(english, "QUELT ZALB", "1.0.3", "1.0.2").message, message);
    // The icon is the red mark at 34 pixels.
    const QLabel *icon = w.prompt()->findChild<QLabel *>("update-prompt-icon");
    QCOMPARE(icon->size(), QSize(34, 34));
    const QImage image = icon->pixmap().toImage();
    bool red = false;
    // One pixel of exactly this colour is enough, and both loops stop at the first. Blended edge
    // pixels do not match, so the mark needs some full red.
    for (int y = 0; y < image.height() && !red; ++y)
      for (int x = 0; x < image.width() && !red; ++x)
        red = image.pixel(x, y) == kUpdateRed;
    QVERIFY(red);
  }

  void schedule()
  {
    // The program's own delay: nothing is asked before 3 s after the first show.
    ManifestServer server(R"({"zalb":"1.0.3"})");
    Harness harness;
    UpdateCheckEnvironment env = environment(server.address(), &harness);
    // environment() sets the delay to 0 for the other tests; this one puts the real value back.
    env.settings.delayAfterShown = UpdateCheckSettings::fromBuild().delayAfterShown;
    QElapsedTimer clock;
    // Started before the window exists, so the time measured is at least as long as the time since
    // the first show.
    clock.start();
    Window w("en", env);
    QVERIFY(w.check->checkScheduled());
    // Stops half a second short of the delay, so that a slow machine does not reach the request
    // during this wait.
    QTest::qWait(2500);
    QCOMPARE(server.requests, 0);
    // Allows another 3 s, about 5.5 s in all. The clock below then rules out a request made
    // between 2.5 and 3 s.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests, 1, 3000);
    QVERIFY(clock.elapsed() >= 3000);
    QTRY_VERIFY(w.prompt());
  }

  void oncePerProcess()
  {
    // An older version than the own 1.0.2, so the check ends by itself without a prompt that would
    // need an answer.
    ManifestServer server(R"({"zalb":"1.0.1"})");
    Harness harness;
    {
      Window first("en", environment(server.address(), &harness));
      // Connected after the window is shown, yet in time: the answer needs the event loop, which
      // only runs from the next line on.
      QSignalSpy ended(first.check, &QueltUpdateCheck::checkEnded);
      QTRY_COMPARE(ended.count(), 1);
      // Hidden and shown again: still one check.
      first.window.hide();
      first.window.show();
      QTest::qWait(200);
    }
    // Read after the block, when the first element is destroyed, so the claim must have outlived
    // the element that made it.
    QCOMPARE(server.requests, 1);
    // A re-created element, and a second one beside it, do not check again.
    Window again("en", environment(server.address(), &harness));
    Window beside("fr", environment(server.address(), &harness));
    QVERIFY(!again.check->checkScheduled());
    QVERIFY(!beside.check->checkScheduled());
    // Gives a wrongly started check time to reach the server before the count is read again.
    QTest::qWait(300);
    QCOMPARE(server.requests, 1);
  }

  void storeInstallMakesNoRequest()
  {
    ManifestServer server(R"({"zalb":"1.0.3"})");
    Harness harness;
    UpdateCheckEnvironment env = environment(server.address(), &harness);
    // Everything else would allow a check, so the gate alone has to stop it.
    env.allowed = [] { return false; };
    {
      Window w("en", env);
      QVERIFY(!w.check->checkScheduled());
      QTest::qWait(300);
    }
    QCOMPARE(server.requests, 0);
    QVERIFY(!updateCheckClaimed()); // the flag stays clear

    // The program's own gate on Linux: never a check, whatever the server says.
    Window onLinux("en", [&] {
      UpdateCheckEnvironment e = environment(server.address(), &harness);
      // A default environment still holds the program's own gate, which takes the place of the one
      // environment() forces open. The server and its newer version stay in place.
      e.allowed = UpdateCheckEnvironment{}.allowed;
      return e;
    }());
    QTest::qWait(300);
    QCOMPARE(server.requests, 0);

    // And a build without a server address asks nothing.
    Window noServer("en", environment(QString(), &harness));
    // Here the gate is open and only the address is empty, so that alone must keep the check from
    // being scheduled.
    QVERIFY(!noServer.check->checkScheduled());
  }

  // "opens" is true for a single row; the other ways of answering must leave the recorded links
  // empty.
  void choices_data()
  {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Later") << "later" << false;
    QTest::newRow("click beside the card") << "barrier" << false;
    QTest::newRow("click on the card itself keeps it open") << "card" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("Download") << "download" << true;
  }
  void choices()
  {
    QFETCH(QString, choice);
    QFETCH(bool, opens);
    ManifestServer server(R"({"zalb":"1.0.3"})");
    Harness harness;
    Window w("en", environment(server.address(), &harness));
    QSignalSpy ended(w.check, &QueltUpdateCheck::checkEnded);
    // Waits until the prompt is visible and not just created, since the mouse and key events are
    // meant for a shown widget.
    QTRY_VERIFY(w.prompt() && w.prompt()->isVisible());
    // Turns null when the prompt is deleted, which is how the test notices the closing without
    // touching a dead object.
    QPointer<UpdatePrompt> prompt = w.prompt();
    if (choice == u"later")
      QTest::mouseClick(prompt->findChild<QPushButton *>("update-prompt-later"), Qt::LeftButton);
    else if (choice == u"download")
      QTest::mouseClick(prompt->findChild<QPushButton *>("update-prompt-download"), Qt::LeftButton);
    else if (choice == u"barrier")
      QTest::mouseClick(prompt, Qt::LeftButton, {}, QPoint(5, 5));
    else if (choice == u"escape")
      QTest::keyClick(prompt, Qt::Key_Escape);
    else if (choice == u"card") {
      QWidget *card = prompt->findChild<QWidget *>("update-prompt-card");
      // Aims 3 pixels inside the card's left edge at half height: on the card, but at its border.
      QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(3, card->height() / 2));
      // A wrong closing would need a moment to take effect, so the test waits before it looks.
      QTest::qWait(100);
      QVERIFY(prompt && prompt->isVisible());
      // The check counts as ended only once the user has answered, so an open prompt must not have
      // reported it yet.
      QCOMPARE(ended.count(), 0);
      QVERIFY(harness.opened.isEmpty());
      return;
    }
    // The prompt has to be destroyed and not merely hidden, whichever way it was answered.
    QTRY_VERIFY(!prompt);
    // Exactly one end per check; a second signal already sent would show as 2.
    QTRY_COMPARE(ended.count(), 1);
    if (opens) {
      // The expected link is built from the same server address the check used, and comparing
      // whole lists also catches a link opened twice.
      QCOMPARE(harness.opened,
               QList<QUrl>{installerUrl(server.address(), "zalb")}); // the link, once, never run by us
      QVERIFY(!harness.promptVisibleWhenOpened);                     // closed first
    } else {
      QVERIFY(harness.opened.isEmpty());
    }
    QTest::qWait(300);
    QVERIFY(!w.prompt()); // no later reminder
    QCOMPARE(server.requests, 1);
  }

  // The rows cover both reasons for silence: a version that is not newer than the own one, and a
  // version that is missing on either side.
  void noPromptWithoutNewerVersion_data()
  {
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("own");
    QTest::newRow("same version") << QByteArray(R"({"zalb":"1.0.2"})") << "1.0.2";
    QTest::newRow("older version") << QByteArray(R"({"zalb":"1.0.1"})") << "1.0.2";
    // Read as 1.0.0, because the piece "3-beta" counts as 0, and so below 1.0.2.
    QTest::newRow("beta reads as 1.0.0") << QByteArray(R"({"zalb":"1.0.3-beta"})") << "1.0.2";
    QTest::newRow("number, not string") << QByteArray(R"({"zalb":1.1})") << "1.0.2";
    QTest::newRow("no member") << QByteArray(R"({"other":"9.0"})") << "1.0.2";
    QTest::newRow("array") << QByteArray(R"(["1.0.3"])") << "1.0.2";
    // The manifest offers a newer version, but without an own version there is nothing to compare
    // it with.
    QTest::newRow("own version unknown") << QByteArray(R"({"zalb":"1.0.3"})") << QString();
  }
  void noPromptWithoutNewerVersion()
  {
    QFETCH(QByteArray, manifest);
    QFETCH(QString, own);
    ManifestServer server(manifest);
    Harness harness;
    UpdateCheckEnvironment env = environment(server.address(), &harness, own);
    // environment() would wrap the empty text in an optional that holds a value; "unknown" has to
    // be an optional without one.
    if (own.isEmpty())
      env.ownVersion = [] { return QtFuture::makeReadyFuture<std::optional<QString>>(std::nullopt); };
    Window w("en", env);
    QSignalSpy ended(w.check, &QueltUpdateCheck::checkEnded);
    QTRY_COMPARE(ended.count(), 1);
    // The server is asked in each of these cases, so the silence comes from the comparison and not
    // from a check that did not run.
    QCOMPARE(server.requests, 1);
    QVERIFY(!w.prompt());
  }

  void noPromptWhenHidden()
  {
    ManifestServer server(R"({"zalb":"1.0.3"})");
    Harness harness;
    // The 50 ms delay makes sure that hide() comes before the request is even sent.
    Window w("en", environment(server.address(), &harness, "1.0.2", 50));
    QSignalSpy ended(w.check, &QueltUpdateCheck::checkEnded);
    w.window.hide(); // gone from the screen before the answer
    QTRY_COMPARE(ended.count(), 1);
    // Hiding does not cancel a scheduled check: the request still goes out and the check still
    // ends, only the prompt is left out.
    QCOMPARE(server.requests, 1);
    QVERIFY(!w.prompt());
  }
};

QZ_WIDGET_TEST_MAIN(TestUpdatePrompt)
#include "tst_update_prompt.moc"
