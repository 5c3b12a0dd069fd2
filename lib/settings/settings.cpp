#include "settings/settings.h"

#include "platform/user_folders.h"
#include "settings/accent_palette.h"
#include "settings/settings_file.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

Settings::Settings(QObject *parent)
    : QObject(parent),
      m_lang(languageForLocale(QLocale::system().name())),
      m_accent(kDefaultAccent)
{
  m_savePool.setMaxThreadCount(1); // saves finish in the order they started
}

Settings::~Settings() { m_savePool.waitForDone(); }

Settings &Settings::instance()
{
  static Settings *store = new Settings; // lives for the whole run, never disposed
  return *store;
}

QColor Settings::color() const
{
  const AccentEntry *entry = findAccent(m_accent);
  return QColor::fromRgba(entry ? entry->color : findAccent(kDefaultAccent)->color);
}

QString Settings::filePath()
{
  const QString appData = qEnvironmentVariable("APPDATA");
  const QString root = appData.isEmpty() ? settingsRootWithoutAppData() : appData;
  return QDir(root).filePath(QStringLiteral("QUELT ZALB/settings.json"));
}

void Settings::load()
{
  // Anything but a small regular file (a FIFO, a device, a huge file) counts
  // as unreadable: the defaults stay.
  const std::optional<QByteArray> content = readSettingsFile(filePath());
  if (!content)
    return;
  const QJsonDocument document = QJsonDocument::fromJson(*content);
  if (!document.isObject())
    return;
  const QJsonObject object = document.object();
  const QJsonValue lang = object.value("lang");
  if (lang == QJsonValue("fr") || lang == QJsonValue("en"))
    m_lang = lang.toString();
  const QJsonValue accent = object.value("accent");
  if (accent.isString() && findAccent(accent.toString()))
    m_accent = accent.toString();
  if (const QJsonValue sidebar = object.value("sidebar"); sidebar.isBool())
    m_sidebar = sidebar.toBool();
  if (const QJsonValue dark = object.value("dark"); dark.isBool())
    m_dark = dark.toBool();
}

QByteArray Settings::toJson() const
{
  // Written by hand: QJsonObject would sort the members by name.
  const auto quoted = [](const QString &text) {
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
  };
  const auto boolean = [](bool value) { return QByteArray(value ? "true" : "false"); };
  return "{\"lang\":" + quoted(m_lang) + ",\"accent\":" + quoted(m_accent) +
         ",\"sidebar\":" + boolean(m_sidebar) + ",\"dark\":" + boolean(m_dark) + "}";
}

void Settings::update(const SettingsChange &change)
{
  if (change.lang)
    m_lang = *change.lang;
  if (change.accent)
    m_accent = *change.accent;
  if (change.sidebar)
    m_sidebar = *change.sidebar;
  if (change.dark)
    m_dark = *change.dark;
  Q_EMIT changed();
  // A failed save is swallowed: the values stay in force in memory.
  m_savePool.start([path = filePath(), json = toJson()] { writeSettingsFile(path, json); });
}

void Settings::waitForPendingSaves() { m_savePool.waitForDone(); }

bool isFr() { return Settings::instance().lang() == QLatin1String("fr"); }

QString frEn(const QString &french, const QString &english) { return isFr() ? french : english; }

QString frEn(const Settings &settings, const QString &french, const QString &english)
{
  return settings.lang() == QLatin1String("fr") ? french : english;
}

QString languageForLocale(const QString &localeName)
{
  return localeName.startsWith(QLatin1String("fr")) ? QStringLiteral("fr") : QStringLiteral("en");
}
