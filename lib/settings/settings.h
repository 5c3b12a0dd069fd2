#pragma once
// The user's four preferences, loaded once at start-up and saved after every
// change. Concurrency: lives on the interface thread; saves run one after the
// other on a private single-thread pool, each writing a complete file through
// a temporary file that replaces the old one, so the file on disk is always
// whole. Each save reads the file again and writes only the members its
// update set over what is there, so two copies of the program open at once
// keep each other's changes; a file that is no settings object is kept once
// as "settings.json.bad" before it is replaced. Only a regular file of at most
// 1 MiB is read, and only a regular file (or nothing) is replaced: a FIFO, a
// device or a link to one stays as it is (see settings_file.h).

#include <QColor>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

/// The preferences to change in one update; absent members keep their value.
struct SettingsChange
{
  std::optional<QString> lang;
  std::optional<QString> accent;
  std::optional<bool> sidebar;
  std::optional<bool> dark;
};

class Settings : public QObject
{
  Q_OBJECT
public:
  /// A store holding the defaults. The program uses instance(); tests make their own.
  explicit Settings(QObject *parent = nullptr);
  ~Settings() override;

  /// The one store of the running program, created on first use.
  static Settings &instance();

  QString lang() const { return m_lang; }     ///< "fr" or "en"
  QString accent() const { return m_accent; } ///< an accent key (normally one of the ten)
  bool sidebar() const { return m_sidebar; }
  bool dark() const { return m_dark; }

  /// The accent's colour, or orange's when the key is not in the palette.
  QColor color() const;

  /// Reads the settings file; each member is taken only when valid. Never
  /// fails, never blocks on a special file, and does not notify.
  void load();

  /// Assigns the given values, notifies listeners once, then saves the file
  /// without waiting: the given members over the file as it is by then.
  /// Notifies and saves even when nothing changed.
  void update(const SettingsChange &change = {});

  /// Blocks until every save started so far has finished (tests, shutdown).
  void waitForPendingSaves();

  /// Where the settings file lives: APPDATA if set, else the platform's
  /// per-user configuration folder, then "QUELT ZALB/settings.json".
  static QString filePath();

  /// The compact JSON text of the current values, members in file order.
  QByteArray toJson() const;

Q_SIGNALS:
  void changed();

private:
  QString m_lang;
  QString m_accent;
  bool m_sidebar = true;
  bool m_dark = true;
  QThreadPool m_savePool;
};

/// True when the current language is French.
bool isFr();

/// The French text when the interface is in French, else the English one:
/// every text of the interface goes through it. (Not named tr: inside any
/// QObject class that name would be QObject::tr, which compiles with two
/// strings and returns the first in both languages.)
QString frEn(const QString &french, const QString &english);

/// The same in the language of the given store (for parts that are handed
/// their settings rather than using the program's).
QString frEn(const Settings &settings, const QString &french, const QString &english);

/// Language derived from a locale name: "fr" when it starts with "fr", else "en".
QString languageForLocale(const QString &localeName);
