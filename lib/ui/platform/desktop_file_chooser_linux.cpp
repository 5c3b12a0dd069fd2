// The XDG desktop portal's FileChooser.OpenFile over the session bus. The
// call answers the path of a request object whose Response signal carries
// the choice; that path is known before the call (from the connection's
// unique name and a token of ours), so the signal is subscribed first and
// cannot be missed. No session bus, no portal service, or an error reply:
// the caller opens its own dialog instead (an error after the chooser was
// asked answers "none", as a cancel).
//
// Concurrency policy: interface thread only; the bus calls are asynchronous.

#include "ui/platform/desktop_file_chooser.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPromise>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <utility>

namespace portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

/// One pattern of a filter: (0, "*.png") is a glob.
struct FilterRule
{
  uint type = 0;
  QString pattern;
};
/// A named filter, as the portal takes it: (sa(us)).
struct Filter
{
  QString name;
  QList<FilterRule> rules;
};

QDBusArgument &operator<<(QDBusArgument &argument, const FilterRule &rule)
{
  argument.beginStructure();
  argument << rule.type << rule.pattern;
  argument.endStructure();
  return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, FilterRule &rule)
{
  argument.beginStructure();
  argument >> rule.type >> rule.pattern;
  argument.endStructure();
  return argument;
}
QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
{
  argument.beginStructure();
  argument << filter.name << filter.rules;
  argument.endStructure();
  return argument;
}
const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
{
  argument.beginStructure();
  argument >> filter.name >> filter.rules;
  argument.endStructure();
  return argument;
}

} // namespace portal

Q_DECLARE_METATYPE(portal::FilterRule)
Q_DECLARE_METATYPE(portal::Filter)

namespace {

using Answer = QPromise<std::optional<QString>>;

/// Receives the request's Response once, answers the promise, and goes.
class ResponseReceiver : public QObject
{
  Q_OBJECT
public:
  ResponseReceiver(QDBusConnection bus, QString requestPath, std::shared_ptr<Answer> answer)
      : m_bus(std::move(bus)), m_path(std::move(requestPath)), m_answer(std::move(answer))
  {
  }
  ~ResponseReceiver() override { finish(std::nullopt); }

  bool listen()
  {
    return m_bus.connect(portal::kService, m_path, portal::kRequest, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
  }

  void finish(const std::optional<QString> &chosen)
  {
    if (std::shared_ptr<Answer> answer = stop()) {
      answer->addResult(chosen);
      answer->finish();
    }
  }

  /// The portal refused: the answer is the one of the program's own dialog.
  void answerWith(PathAnswer other)
  {
    if (std::shared_ptr<Answer> answer = stop())
      other.then(qApp, [answer](const std::optional<QString> &chosen) {
        answer->addResult(chosen);
        answer->finish();
      });
  }

public Q_SLOTS:
  /// 0: chosen; 1: cancelled; 2: ended otherwise.
  void onResponse(uint code, const QVariantMap &results)
  {
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    if (code != 0 || uris.isEmpty()) {
      finish(std::nullopt);
      return;
    }
    const QUrl url(uris.first());
    finish(url.isLocalFile() ? std::optional(url.toLocalFile()) : std::nullopt);
  }

private:
  std::shared_ptr<Answer> stop()
  {
    if (m_answer) {
      m_bus.disconnect(portal::kService, m_path, portal::kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
      deleteLater();
    }
    return std::exchange(m_answer, nullptr);
  }

  QDBusConnection m_bus;
  QString m_path;
  std::shared_ptr<Answer> m_answer;
};

/// Without an address or the usual per-user socket, asking for the session
/// bus would try to start one: there is none to ask.
bool sessionBusConfigured()
{
  if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
    return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

/// "x11:<window id in hex>" for an X11 window, so the chooser sits on it.
QString parentWindowId(QWidget *parent)
{
  if (!parent || !parent->window()->windowHandle())
    return {};
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return {};
  return QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);
}

} // namespace

PathAnswer openDesktopFileChooser(const FileChooserRequest &request,
                                  const std::function<PathAnswer()> &ownDialog)
{
  if (!sessionBusConfigured())
    return ownDialog();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface())
    return ownDialog();
  const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(portal::kService);
  const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
  const bool present = (registered.isValid() && registered.value()) ||
                       (activatable.isValid() && activatable.value().contains(portal::kService));
  if (!present)
    return ownDialog();

  static const bool registeredTypes = [] {
    qDBusRegisterMetaType<portal::FilterRule>();
    qDBusRegisterMetaType<QList<portal::FilterRule>>();
    qDBusRegisterMetaType<portal::Filter>();
    qDBusRegisterMetaType<QList<portal::Filter>>();
    return true;
  }();
  Q_UNUSED(registeredTypes);

  const QString token = QStringLiteral("quelt_zalb_") + QUuid::createUuid().toString(QUuid::Id128);
  QString sender = bus.baseService(); // ":1.42" becomes "1_42"
  sender.remove(0, 1).replace(u'.', u'_');
  const QString requestPath = portal::kPath + QStringLiteral("/request/") + sender + u'/' + token;

  auto answer = std::make_shared<Answer>();
  answer->start();
  QFuture<std::optional<QString>> future = answer->future();
  auto *receiver = new ResponseReceiver(bus, requestPath, answer);
  if (!receiver->listen()) {
    receiver->answerWith(ownDialog());
    return future;
  }

  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("modal"), true);
  options.insert(QStringLiteral("multiple"), false);
  if (request.folder) {
    options.insert(QStringLiteral("directory"), true);
  } else if (!request.patterns.isEmpty()) {
    portal::Filter filter{request.filterName, {}};
    for (const QString &pattern : request.patterns)
      filter.rules.append({0, pattern});
    const QList<portal::Filter> filters{filter};
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
  }
  QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath, portal::kFileChooser,
                                                     QStringLiteral("OpenFile"));
  call << parentWindowId(request.parent) << request.title << options;
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                   [receiver, watcher, ownDialog](QDBusPendingCallWatcher *) {
                     watcher->deleteLater();
                     if (watcher->isError()) // a portal without FileChooser, or a refusal
                       receiver->answerWith(ownDialog());
                   });
  return future;
}

#include "desktop_file_chooser_linux.moc"
