// The update check's decisions and its request, against a real HTTP server
// on 127.0.0.1 run by the test: every way a server or its manifest can be
// wrong ends in no version at all, without a second request.

#include "support/isolated_test_main.h"

#include "services/update/installer_command.h"
#include "services/update/update_check.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace {

/// How the local server answers one request.
struct Answer
{
  // send() adds Content-Length and Connection itself, so a head given here leaves both out and
  // ends without a line break.
  QByteArray head; ///< status line and headers, without the blank line
  QByteArray body;
  bool silent = false; ///< accept, read the request, never answer
  int delayMs = 0;     ///< wait before the first byte of the answer
  int trickleMs = 0;   ///< after the head, send the body one byte per interval
  // When false, the client is told no size and can only take the closing of the connection as the
  // end of the body.
  bool declareLength = true;
};

// Only head and body are given; the other members keep their defaults, so a case sets just the one
// it is about, such as delayMs.
Answer ok(const QByteArray &body, const QByteArray &type = "application/json")
{
  // The head has no final line break because send() puts "\r\n" in front of the next header it
  // appends.
  return {"HTTP/1.1 200 OK\r\nContent-Type: " + type, body};
}

/// A one-answer HTTP server on a loopback address; counts the requests it read.
class LocalServer : public QObject
{
public:
  // The address can be chosen so that two servers in one test count as different hosts.
  explicit LocalServer(const QHostAddress &address = QHostAddress::LocalHost)
  {
    // Port 0 lets the system pick a free port, so servers that live at the same time do not
    // collide; address() reports the chosen one.
    QVERIFY(m_server.listen(address, 0));
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several waiting connections, so the queue is
      // emptied here.
      while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The server would otherwise own the socket; as a child of this object it lives as long as
        // the buffers' owner does.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
      }
    });
  }

  QString address() const
  {
    // The port is only known after listen(), so the address is built from the running server and
    // not from the constructor's argument.
    return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
  }

  // Read when a request arrives and again in send(), so it has to be set before the fetch starts
  // and left alone until it ends.
  Answer answer;
  int requests = 0;
  QByteArray lastRequest;

private:
  // Collects one request per connection and schedules the answer. Nothing is counted until the
  // header is complete.
  void onData(QTcpSocket *socket)
  {
    // A request may arrive in several pieces, so what has come so far is kept per socket; the
    // first access creates an empty entry.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // The blank line ends the header, and a GET has no body, so the request is complete at this
    // point.
    if (!buffer.contains("\r\n\r\n"))
      return;
    // Counted before the silent case returns, so a request that gets no answer still shows up as 1
    // in manifests().
    ++requests;
    lastRequest = buffer;
    // An emptied buffer makes a second request on the same connection count as a new one instead
    // of matching the old blank line again.
    buffer.clear();
    if (answer.silent)
      return;
    // The socket is the timer's context: if it is destroyed during the delay, send() is not called
    // with a dangling pointer. A delay of 0 still goes through the event loop.
    QTimer::singleShot(answer.delayMs, socket, [this, socket] { send(socket); });
  }

  // Writes the head at once, then the body either whole or byte by byte. The client thus sees a
  // prompt start even when the body is slow.
  void send(QTcpSocket *socket)
  {
    QByteArray head = answer.head;
    if (answer.declareLength)
      head += "\r\nContent-Length: " + QByteArray::number(answer.body.size());
    // Closing after the answer also marks the end of a body that was sent without a length.
    head += "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (answer.trickleMs == 0) {
      socket->write(answer.body);
      // Qt closes only after the pending bytes are written, so the body is not cut off.
      socket->disconnectFromHost();
      return;
    }
    // As a child of the socket the timer goes away with it, so no tick can write to a deleted
    // socket.
    auto *timer = new QTimer(socket);
    // The lambda is not mutable and cannot change a captured number; the shared pointer gives it a
    // counter that lasts from tick to tick.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = answer.body] {
      // The close comes one tick after the last byte: a body of 16 bytes takes 16 ticks to send
      // and a 17th to close.
      if (*sent == body.size()) {
        timer->stop();
        socket->disconnectFromHost();
        return;
      }
      socket->write(body.mid((*sent)++, 1));
    });
    timer->start(answer.trickleMs);
  }

  QTcpServer m_server;
  QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Both time-outs are cut to 400 ms so that the failing cases end quickly. The delays in
// manifests_data() are chosen around this value, 250 ms below it and 1500 ms above, so change them
// together.
UpdateCheckSettings quickSettings(const QString &server)
{
  UpdateCheckSettings settings;
  settings.serverAddress = server;
  settings.connectTimeout = std::chrono::milliseconds(400);
  settings.responseTimeout = std::chrono::milliseconds(400);
  return settings;
}

// Turns the asynchronous fetch into a plain value for QCOMPARE, while the local server keeps
// answering on the same event loop.
std::optional<QString> fetch(const UpdateCheckSettings &settings)
{
  QFuture<std::optional<QString>> future = fetchLatestVersion(settings, QStringLiteral("zalb"));
  // A hang yields a text and not an empty optional; otherwise the cases that expect no version
  // would pass on a fetch that never ended.
  if (!testenv::waitForFuture(future, 20000))
    return QStringLiteral("<no result in 20 s>");
  return future.result();
}

using MaybeVersion = std::optional<QString>;

} // namespace

// Both types travel as test data columns, which hold their values through Qt's meta-type system.
// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(MaybeVersion)

class TestUpdateCheck : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  // The rows fix how a version is read: four numeric positions, missing ones count as 0, and a
  // piece that is not purely digits counts as 0 as a whole.
  void isNewerTable_data()
  {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.3 over 1.0.2") << "1.0.3"
                                      << "1.0.2" << true;
    QTest::newRow("same version") << "1.0.2"
                                  << "1.0.2" << false;
    QTest::newRow("older") << "1.0.1"
                           << "1.0.2" << false;
    // Compared as text, "1.0.10" would sort before "1.0.9"; as numbers, 10 is above 9.
    QTest::newRow("numeric not textual: 1.0.10 over 1.0.9") << "1.0.10"
                                                            << "1.0.9" << true;
    QTest::newRow("1.0.9 not over 1.0.10") << "1.0.9"
                                           << "1.0.10" << false;
    QTest::newRow("1.1 over 1.0.5") << "1.1"
                                    << "1.0.5" << true;
    QTest::newRow("fourth position counts") << "1.0.2.1"
                                            << "1.0.2" << true;
    QTest::newRow("fifth position ignored") << "1.0.2.0.9"
                                            << "1.0.2" << false;
    // The piece "3-beta" becomes 0 and not 3, which puts 1.0.0 below 1.0.2: a beta is not offered
    // to users of the release before it.
    QTest::newRow("suffix reads as 0: 1.0.3-beta is 1.0.0") << "1.0.3-beta"
                                                            << "1.0.2" << false;
    QTest::newRow("1.0.3-beta over 0.9") << "1.0.3-beta"
                                         << "0.9" << true;
    // Reads as 1.0.5, which is above 1.0.4; the bad piece does not spoil the pieces after it.
    QTest::newRow("letters read as 0") << "1.x.5"
                                       << "1.0.4" << true;
    QTest::newRow("empty piece reads as 0") << "1..3"
                                            << "1.0.2" << true;
    // All positions read as 0, so an empty text is below any real version.
    QTest::newRow("empty latest") << ""
                                  << "1.0.2" << false;
    // A number parser that skips leading spaces would read 3 here and call this newer.
    QTest::newRow("spaces are not digits") << "1.0. 3"
                                           << "1.0.2" << false;
    // The piece does not fit an integer. Had it been capped at the largest value instead, this row
    // would announce an update.
    QTest::newRow("a number too large reads as 0") << "1.0.99999999999999999999"
                                                   << "1.0.2" << false;
    // The first position decides, 2 over 1, whatever the 9s behind it say.
    QTest::newRow("shorter own padded with zeros") << "2"
                                                   << "1.9.9.9" << true;
  }
  void isNewerTable()
  {
    QFETCH(QString, latest);
    QFETCH(QString, own);
    QFETCH(bool, newer);
    QCOMPARE(isNewer(latest, own), newer);
  }

  // The address works with or without a final slash, giving one slash in the link either way, and
  // the lower-case name is written in capitals in the installer's file name.
  void addresses()
  {
    QCOMPARE(installerUrl("https://dl.example.test", "zalb").toString(),
             QStringLiteral("https://dl.example.test/telechargements/QUELT-ZALB-Installation.exe"));
    QCOMPARE(installerUrl("https://dl.example.test/", "zalb").toString(),
             QStringLiteral("https://dl.example.test/telechargements/QUELT-ZALB-Installation.exe"));
    QCOMPARE(manifestUrl("https://dl.example.test").toString(),
             QStringLiteral("https://dl.example.test/telechargements/quelt-versions.json"));
  }

  void buildSettings()
  {
    // No server is compiled in unless the build sets one: no check at all.
    const UpdateCheckSettings settings = UpdateCheckSettings::fromBuild();
    QVERIFY(settings.serverAddress.isEmpty());
    // These are the values the program runs with; the tests replace them by shorter ones, so
    // nothing else here would notice a change to them.
    QCOMPARE(settings.connectTimeout, std::chrono::milliseconds(8000));
    QCOMPARE(settings.responseTimeout, std::chrono::milliseconds(8000));
    QCOMPARE(settings.delayAfterShown, std::chrono::milliseconds(3000));
  }

  void noServerNoRequest()
  {
    QFuture<std::optional<QString>> future = fetchLatestVersion(UpdateCheckSettings{}, "zalb");
    // Checked without running the event loop: the future must already be finished when the call
    // returns.
    QVERIFY(future.isFinished());
    QCOMPARE(future.result(), std::nullopt);
  }

  // Each row pairs one answer with the version it should give. The refused ones mostly carry a
  // usable "1.0.3", so that only the fault named in the row can explain an empty result.
  void manifests_data()
  {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<MaybeVersion>("expected");
    const MaybeVersion none;
    QTest::newRow("newer version") << ok(R"({"zalb":"1.0.3","other":"2.0"})") << MaybeVersion("1.0.3");
    QTest::newRow("member absent") << ok(R"({"other":"2.0"})") << none;
    QTest::newRow("member null") << ok(R"({"zalb":null})") << none;
    // A JSON number is not turned into text: 1.3 does not become "1.3".
    QTest::newRow("member a number") << ok(R"({"zalb":1.3})") << none;
    QTest::newRow("member an object") << ok(R"({"zalb":{"v":"1.0.3"}})") << none;
    QTest::newRow("body an array") << ok(R"([{"zalb":"1.0.3"}])") << none;
    QTest::newRow("body a string") << ok(R"("1.0.3")") << none;
    QTest::newRow("body empty") << ok("") << none;
    QTest::newRow("body not JSON") << ok("<html>zalb 1.0.3</html>", "text/html") << none;
    // The version itself is well formed here; one bad byte in another member is enough to refuse
    // the whole body. A decoder that put a replacement character there would let it through.
    QTest::newRow("invalid UTF-8 byte") << ok("{\"zalb\":\"1.0.3\",\"x\":\"\xff\"}") << none;
    QTest::newRow("truncated UTF-8 sequence") << ok("{\"x\":\"\xc3\",\"zalb\":\"1.0.3\"}") << none;
    // The bytes C0 AF spell "/" in two bytes where UTF-8 allows only one.
    QTest::newRow("overlong UTF-8") << ok("{\"x\":\"\xc0\xaf\",\"zalb\":\"1.0.3\"}") << none;
    // ED A0 80 would be U+D800, half of a surrogate pair, which is not a character of its own.
    QTest::newRow("UTF-8 encoded surrogate") << ok("{\"x\":\"\xed\xa0\x80\",\"zalb\":\"1.0.3\"}") << none;
    // The counterpart of the rows above: correct two-byte sequences must not be taken for damage.
    QTest::newRow("valid non-ASCII kept")
        << ok("{\"note\":\"\xc3\xa9t\xc3\xa9\",\"zalb\":\"1.0.3\"}") << MaybeVersion("1.0.3");
    // The fetch hands the text on unjudged; reading it as 1.0.0 is left to isNewer().
    QTest::newRow("beta string given as is") << ok(R"({"zalb":"1.0.3-beta"})") << MaybeVersion("1.0.3-beta");
    // The body is a good manifest, so the status alone has to cause the refusal.
    QTest::newRow("404") << Answer{"HTTP/1.1 404 Not Found\r\nContent-Type: application/json",
                                   R"({"zalb":"1.0.3"})"}
                         << none;
    QTest::newRow("500") << Answer{"HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json",
                                   R"({"zalb":"1.0.3"})"}
                         << none;
    QTest::newRow("204 is not 200") << Answer{"HTTP/1.1 204 No Content", ""} << none;
    QTest::newRow("203 is not 200") << Answer{"HTTP/1.1 203 Non-Authoritative Information",
                                              R"({"zalb":"1.0.3"})"}
                                    << none;
    // The padding alone is 307,200 bytes. The JSON is valid, so only a size limit below that can
    // refuse it.
    QTest::newRow("huge body, declared")
        << ok("{\"zalb\":\"1.0.3\",\"pad\":\"" + QByteArray(300 * 1024, 'a') + "\"}") << none;
    // The same body without Content-Length: the size shows only while the bytes arrive, so a check
    // of the header is not enough.
    Answer undeclared = ok("{\"zalb\":\"1.0.3\",\"pad\":\"" + QByteArray(300 * 1024, 'a') + "\"}");
    undeclared.declareLength = false;
    QTest::newRow("huge body, no length") << undeclared << none;
    Answer slowBody = ok(R"({"zalb":"1.0.4"})");
    slowBody.trickleMs = 60; // ~1 s in all, past both time-outs: the body has no time limit
    QTest::newRow("slow body after a prompt start") << slowBody << MaybeVersion("1.0.4");
    Answer lateStart = ok(R"({"zalb":"1.0.5"})");
    lateStart.delayMs = 250; // within the response time-out
    QTest::newRow("response begins in time") << lateStart << MaybeVersion("1.0.5");
    Answer tooLate = ok(R"({"zalb":"1.0.5"})");
    // Well past the 400 ms limit, so the client has given up before the server writes its first
    // byte.
    tooLate.delayMs = 1500;
    QTest::newRow("response begins too late") << tooLate << none;
    Answer silent;
    silent.silent = true;
    QTest::newRow("accepts and never answers") << silent << none;
  }

  void manifests()
  {
    QFETCH(Answer, answer);
    QFETCH(MaybeVersion, expected);
    // A new server per row starts with a count of 0 and its own port, so a late request from an
    // earlier row cannot be counted here.
    LocalServer server;
    server.answer = answer;
    QCOMPARE(fetch(quickSettings(server.address())), expected);
    QCOMPARE(server.requests, 1); // asked once, never again
    // The protocol follows the path directly, which also shows that no query string is sent along.
    QVERIFY(server.lastRequest.startsWith("GET /telechargements/quelt-versions.json HTTP/1.1\r\n"));
  }

  void connectionRefused()
  {
    // Borrows a port number the system has just handed out as free, then releases it, so that the
    // connection attempt meets no listener.
    quint16 port = 0;
    {
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
      port = probe.serverPort();
    } // closed: nothing listens on that port now
    QCOMPARE(fetch(quickSettings(QStringLiteral("http://127.0.0.1:%1").arg(port))), std::nullopt);
  }

  void redirectToAnotherHostIsNotFollowed_data()
  {
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("302") << QByteArray("302 Found");
    QTest::newRow("301") << QByteArray("301 Moved Permanently");
    QTest::newRow("307") << QByteArray("307 Temporary Redirect");
  }
  void redirectToAnotherHostIsNotFollowed()
  {
    QFETCH(QByteArray, status);
    LocalServer other(QHostAddress(QStringLiteral("127.0.0.2")));
    // A followed redirect would return 9.9.9, so it could not be mistaken for an ordinary failure.
    other.answer = ok(R"({"zalb":"9.9.9"})");
    LocalServer server;
    server.answer = {"HTTP/1.1 " + status + "\r\nLocation: " + other.address().toUtf8() +
                         "/telechargements/quelt-versions.json",
                     ""};
    // Three things are checked: no version comes back, the first server is not asked a second
    // time, and the target is not contacted at all.
    QCOMPARE(fetch(quickSettings(server.address())), std::nullopt);
    QCOMPARE(server.requests, 1);
    QCOMPARE(other.requests, 0);
  }

  void ownVersionIsTheBuildsVersion()
  {
    QFuture<std::optional<QString>> future = ownVersion();
    QVERIFY(testenv::waitForFuture(future));
    // This literal has to move together with the version number of the build.
    QCOMPARE(future.result(), std::optional<QString>(QStringLiteral("1.0.2")));
  }

  void linuxCopiesNeverCheck()
  {
    QVERIFY(!platformUsesUpdateCheck());
    QVERIFY(!isStoreInstall());
  }

  void oncePerProcessFlag()
  {
    // The claim is shared by the whole process, so the test first clears whatever was left there
    // and clears it again at the end.
    resetUpdateCheckClaimForTests();
    QVERIFY(!updateCheckClaimed());
    // Only the first claim succeeds; asking with updateCheckClaimed() in between does not take it.
    QVERIFY(claimUpdateCheck());
    QVERIFY(updateCheckClaimed());
    QVERIFY(!claimUpdateCheck());
    QVERIFY(!claimUpdateCheck());
    resetUpdateCheckClaimForTests();
  }

  // Checks the command first as data and then as a real process start, to see that the two
  // arguments arrive separate and unchanged.
  void installerCommandLine()
  {
    const QUrl link = installerUrl("https://dl.example.test", "zalb");
    const CommandLine command = installerOpenCommand(link);
    QCOMPARE(command.program, QStringLiteral("rundll32"));
    QCOMPARE(command.arguments,
             QStringList({"url.dll,FileProtocolHandler",
                          "https://dl.example.test/telechargements/QUELT-ZALB-Installation.exe"}));

    // Run against a stand-in rundll32 found on PATH that records its arguments.
    const QString bin = testenv::root() + "/stand-ins";
    const QString record = testenv::root() + "/rundll32.args";
    // The script ends each argument with a NUL byte, so spaces or commas inside one stay visible.
    // It writes to a temporary name and renames it, so the record appears only when it is
    // complete.
    QVERIFY(testenv::writeFile(bin + "/rundll32",
                               "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
                               "mv \"$0.tmp\" \"$QZ_RECORD\"\n"));
    // Without the execute permission the search along PATH would not start this file.
    QVERIFY(QFile::setPermissions(bin + "/rundll32", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // The old PATH stays behind the new folder because the script itself needs to find mv.
    qputenv("PATH", QFile::encodeName(bin) + ":" + oldPath);
    qputenv("QZ_RECORD", QFile::encodeName(record));
    QVERIFY(startDetached(command));
    // The started process has its own copy of the environment, so PATH can be restored straight
    // away.
    qputenv("PATH", oldPath);
    // A detached process gives no signal when it ends, so the test waits for its file instead.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("url.dll,FileProtocolHandler") + '\0' +
                                 "https://dl.example.test/telechargements/QUELT-ZALB-Installation.exe" +
                                 '\0');
  }
};

QZ_TEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
