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

namespace {

/// The four preferences as plain values, for the save's thread.
struct Values
{
  QString lang;
  QString accent;
  bool sidebar = true;
  bool dark = true;
};

/// Takes each valid member of a settings object over `values`; the members
/// are tested one by one, so one bad member does not cost the others.
void takeValidMembers(const QJsonObject &object, Values &values)
{
  const QJsonValue lang = object.value("lang");
  if (lang == QJsonValue("fr") || lang == QJsonValue("en"))
    values.lang = lang.toString();
  const QJsonValue accent = object.value("accent");
  if (accent.isString() && findAccent(accent.toString()))
    values.accent = accent.toString();
  if (const QJsonValue sidebar = object.value("sidebar"); sidebar.isBool())
    values.sidebar = sidebar.toBool();
  if (const QJsonValue dark = object.value("dark"); dark.isBool())
    values.dark = dark.toBool();
}

void apply(const SettingsChange &change, Values &values)
{
  if (change.lang)
    values.lang = *change.lang;
  if (change.accent)
    values.accent = *change.accent;
  if (change.sidebar)
    values.sidebar = *change.sidebar;
  if (change.dark)
    values.dark = *change.dark;
}

QByteArray jsonOf(const Values &values)
{
  // Written by hand: QJsonObject would sort the members by name.
  const auto quoted = [](const QString &text) {
    return QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
  };
  const auto boolean = [](bool value) { return QByteArray(value ? "true" : "false"); };
  return "{\"lang\":" + quoted(values.lang) + ",\"accent\":" + quoted(values.accent) +
         ",\"sidebar\":" + boolean(values.sidebar) + ",\"dark\":" + boolean(values.dark) + "}";
}

/// One save. Another copy of the program may have saved its own change
/// since this one read the file: the file is read again, and only the
/// members this update sets are written over it; the others keep what is
/// there (or this copy's values where the file has none valid). A file that
/// is not a settings object at all is kept once as "settings.json.bad"
/// before a new one takes its place, so a person can still look at it.
void saveOver(const QString &path, const Values &own, const SettingsChange &change)
{
  Values merged = own;
  if (const std::optional<QByteArray> onDisk = readSettingsFile(path)) {
    const QJsonDocument document = QJsonDocument::fromJson(*onDisk);
    if (document.isObject()) {
      takeValidMembers(document.object(), merged);
      apply(change, merged);
    } else if (!onDisk->trimmed().isEmpty() && !setAsideSettingsFile(path, path + QStringLiteral(".bad"))) {
      return; // what cannot be put aside is not overwritten either
    }
  }
  writeSettingsFile(path, jsonOf(merged));
}

} // namespace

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
  Values values{m_lang, m_accent, m_sidebar, m_dark};
  takeValidMembers(document.object(), values);
  m_lang = values.lang;
  m_accent = values.accent;
  m_sidebar = values.sidebar;
  m_dark = values.dark;
}

QByteArray Settings::toJson() const { return jsonOf({m_lang, m_accent, m_sidebar, m_dark}); }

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
  m_savePool.start([path = filePath(), own = Values{m_lang, m_accent, m_sidebar, m_dark}, change] {
    saveOver(path, own, change);
  });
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
