#include "services/shell/desktop_applications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxEntryBytes = 1 << 20; // a .desktop or mimeapps.list file is a few KB
constexpr int kLargestIconSide = 4096;      // icons are a few hundred pixels at most

using Group = QHash<QString, QString>;
using Groups = QHash<QString, Group>;

/// The string escapes of a desktop entry value: \s \n \t \r \\.
QString unescapeValue(const QString &value)
{
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (c != u'\\' || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value.at(++i);
    if (next == u's')
      out += u' ';
    else if (next == u'n')
      out += u'\n';
    else if (next == u't')
      out += u'\t';
    else if (next == u'r')
      out += u'\r';
    else if (next == u'\\')
      out += u'\\';
    else
      out += QString(c) + next; // not a value escape: left for the Exec rules
  }
  return out;
}

/// The groups of a key file ("[Group]" then "Key=Value" lines); empty for
/// anything that is not a small regular file. Opened without blocking and
/// checked after opening, so a FIFO put in its place is never waited on.
Groups readKeyFile(const QString &path)
{
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {};
  struct stat st = {};
  QFile file;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {};
  }
  Groups groups;
  Group *current = nullptr;
  for (const QByteArray &raw : file.read(kMaxEntryBytes).split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      current = &groups[line.mid(1, line.size() - 2)];
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (current && equals > 0 && !current->contains(line.left(equals).trimmed()))
      current->insert(line.left(equals).trimmed(), unescapeValue(line.mid(equals + 1).trimmed()));
  }
  return groups;
}

QStringList listValue(const QString &value)
{
  QStringList items;
  for (const QString &item : value.split(u';', Qt::SkipEmptyParts))
    if (!item.trimmed().isEmpty())
      items.append(item.trimmed());
  return items;
}

QString localised(const Group &entry, const QString &key, const QString &language)
{
  const QString withoutEncoding = language.section(u'.', 0, 0);
  const QString lang = withoutEncoding.section(u'_', 0, 0);
  for (const QString &variant : {withoutEncoding, lang})
    if (!variant.isEmpty() && entry.contains(key + u'[' + variant + u']'))
      return entry.value(key + u'[' + variant + u']');
  return entry.value(key);
}

QString findProgram(const QString &program)
{
  if (program.contains(u'/')) {
    const QFileInfo info(program);
    return info.isAbsolute() && info.isFile() && info.isExecutable() ? program : QString();
  }
  return QStandardPaths::findExecutable(program);
}

/// Splits an Exec value into arguments: double quotes with \" \` \$ \\
/// inside; single quotes and a backslash before any character are taken
/// too, as many entries use them. Empty for an unclosed quote.
std::optional<QStringList> splitExec(const QString &exec)
{
  QStringList arguments;
  QString current;
  bool inArgument = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    if (c == u' ' || c == u'\t' || c == u'\n') {
      if (inArgument)
        arguments.append(std::exchange(current, QString()));
      inArgument = false;
      continue;
    }
    inArgument = true;
    if (c == u'"' || c == u'\'') {
      for (++i; i < exec.size() && exec.at(i) != c; ++i) {
        if (c == u'"' && exec.at(i) == u'\\' && i + 1 < exec.size() &&
            QStringView(u"\"`$\\").contains(exec.at(i + 1)))
          ++i;
        current += exec.at(i);
      }
      if (i == exec.size())
        return std::nullopt; // the quote at start is never closed
    } else if (c == u'\\' && i + 1 < exec.size()) {
      current += exec.at(++i);
    } else {
      current += c;
    }
  }
  if (inArgument)
    arguments.append(current);
  if (arguments.isEmpty())
    return std::nullopt;
  return arguments;
}

struct Installed
{
  QString path;
  Group entry;
};

/// Every desktop entry by id; the first folder holding an id wins.
QHash<QString, Installed> installedEntries(const QStringList &dataFolders, QStringList &order)
{
  QHash<QString, Installed> entries;
  for (const QString &folder : dataFolders) {
    const QString applications = QDir(folder).filePath(QStringLiteral("applications"));
    QStringList found;
    QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      found.append(it.next());
    std::sort(found.begin(), found.end());
    for (const QString &path : found) {
      const QString id = QDir(applications).relativeFilePath(path).replace(u'/', u'-');
      if (entries.contains(id))
        continue;
      entries.insert(id, {path, readKeyFile(path).value(QStringLiteral("Desktop Entry"))});
      order.append(id);
    }
  }
  return entries;
}

QStringList mimeappsFiles(const ApplicationFolders &folders)
{
  QStringList files;
  auto addFrom = [&](const QString &folder) {
    for (const QString &desktop : folders.desktopNames)
      files.append(QDir(folder).filePath(desktop + QStringLiteral("-mimeapps.list")));
    files.append(QDir(folder).filePath(QStringLiteral("mimeapps.list")));
  };
  for (const QString &folder : folders.configFolders)
    addFrom(folder);
  for (const QString &folder : folders.dataFolders)
    addFrom(QDir(folder).filePath(QStringLiteral("applications")));
  return files;
}

QStringList environmentFolders(const char *homeVariable, const QString &homeDefault, const char *listVariable,
                               const QString &listDefault)
{
  QString home = qEnvironmentVariable(homeVariable);
  if (!QDir::isAbsolutePath(home))
    home = homeDefault;
  QString list = qEnvironmentVariable(listVariable);
  if (list.isEmpty())
    list = listDefault;
  QStringList folders{home};
  for (const QString &folder : list.split(u':', Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(folder) && !folders.contains(folder))
      folders.append(folder);
  return folders;
}

} // namespace

ApplicationFolders ApplicationFolders::fromEnvironment()
{
  const QString home = QDir::homePath();
  ApplicationFolders folders;
  folders.configFolders = environmentFolders("XDG_CONFIG_HOME", home + QStringLiteral("/.config"),
                                             "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  folders.dataFolders = environmentFolders("XDG_DATA_HOME", home + QStringLiteral("/.local/share"),
                                           "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
  for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
    folders.desktopNames.append(name.trimmed().toLower());
  folders.language = QLocale().name();
  return folders;
}

QList<DesktopApplication> applicationsForMimeType(const QString &mimeType, const ApplicationFolders &folders,
                                                  const QStringList &excludedIds,
                                                  const QString &excludedProgram)
{
  QStringList installedOrder;
  const QHash<QString, Installed> installed = installedEntries(folders.dataFolders, installedOrder);

  // mimeapps.list, most important first: a removal holds for its own file
  // and every less important one.
  QStringList preferred;
  QStringList added;
  QSet<QString> removed;
  for (const QString &path : mimeappsFiles(folders)) {
    const Groups groups = readKeyFile(path);
    const auto entriesOf = [&](const char *group) {
      return listValue(groups.value(QString::fromLatin1(group)).value(mimeType));
    };
    for (const QString &id : entriesOf("Removed Associations"))
      removed.insert(id);
    for (const QString &id : entriesOf("Default Applications"))
      if (!removed.contains(id))
        preferred.append(id);
    for (const QString &id : entriesOf("Added Associations"))
      if (!removed.contains(id))
        added.append(id);
  }

  QStringList listing;
  for (const QString &id : installedOrder)
    if (listValue(installed.value(id).entry.value(QStringLiteral("MimeType")))
            .contains(mimeType, Qt::CaseInsensitive))
      listing.append(id);

  QList<DesktopApplication> applications;
  QSet<QString> seen;
  const auto consider = [&](const QString &id, bool chosenByName) {
    if (seen.contains(id) || removed.contains(id) || excludedIds.contains(id) || !installed.contains(id))
      return;
    seen.insert(id);
    const Installed &found = installed.value(id);
    const Group &entry = found.entry;
    const auto flag = [&](const char *key) {
      return entry.value(QString::fromLatin1(key)).compare(u"true", Qt::CaseInsensitive) == 0;
    };
    if (entry.value(QStringLiteral("Type")) != u"Application" || flag("Hidden") ||
        (!chosenByName && flag("NoDisplay")))
      return;
    const QString tryExec = entry.value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && findProgram(tryExec).isEmpty())
      return;
    DesktopApplication application{id, localised(entry, QStringLiteral("Name"), folders.language),
                                   entry.value(QStringLiteral("Exec")), entry.value(QStringLiteral("Icon")),
                                   found.path};
    const std::optional<QStringList> arguments = splitExec(application.exec);
    const QString program = arguments ? findProgram(arguments->first()) : QString();
    if (program.isEmpty() || application.name.isEmpty())
      return;
    if (!excludedProgram.isEmpty() && QFileInfo(program).canonicalFilePath() == excludedProgram)
      return;
    applications.append(application);
  };
  for (const QString &id : std::as_const(preferred))
    consider(id, true);
  for (const QString &id : std::as_const(added))
    consider(id, true);
  for (const QString &id : std::as_const(listing))
    consider(id, false);
  return applications;
}

void readIconPictures(QList<DesktopApplication> &applications)
{
  for (DesktopApplication &application : applications) {
    // Only a regular file: a FIFO or a device there would hold the read.
    if (!QDir::isAbsolutePath(application.icon) || !QFileInfo(application.icon).isFile())
      continue;
    QImageReader reader(application.icon);
    const QSize size = reader.size();
    // Drawn as large as the box allows, vectors sharp; a picture too large
    // for an icon is none.
    if (size.isValid()) {
      if (size.width() > kLargestIconSide || size.height() > kLargestIconSide)
        continue;
      reader.setScaledSize(size.scaled(kIconPictureSide, kIconPictureSide, Qt::KeepAspectRatio));
    }
    application.iconPicture = reader.read();
  }
}

std::optional<CommandLine> launchCommand(const DesktopApplication &application, const QString &filePath)
{
  const std::optional<QStringList> split = splitExec(application.exec);
  if (!split)
    return std::nullopt;
  const QString url = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
  QStringList arguments;
  bool tookFile = false;
  for (const QString &argument : *split) {
    if (argument == u"%i") {
      if (!application.icon.isEmpty())
        arguments << QStringLiteral("--icon") << application.icon;
      continue;
    }
    QString expanded;
    bool onlyDroppedCodes = true; // an argument of deprecated codes alone goes away
    for (qsizetype i = 0; i < argument.size(); ++i) {
      const QChar c = argument.at(i);
      if (c != u'%' || i + 1 == argument.size()) {
        expanded += c;
        onlyDroppedCodes = false;
        continue;
      }
      const QChar code = argument.at(++i);
      onlyDroppedCodes = onlyDroppedCodes && QStringView(u"dDnNvm").contains(code);
      if (code == u'f' || code == u'F') {
        expanded += filePath;
        tookFile = true;
      } else if (code == u'u' || code == u'U') {
        expanded += url;
        tookFile = true;
      } else if (code == u'c') {
        expanded += application.name;
      } else if (code == u'k') {
        expanded += application.filePath;
      } else if (code == u'%') {
        expanded += u'%';
      }
    }
    if (!onlyDroppedCodes || !expanded.isEmpty())
      arguments.append(expanded);
  }
  if (arguments.isEmpty())
    return std::nullopt;
  if (!tookFile)
    arguments.append(filePath);
  return CommandLine{arguments.takeFirst(), arguments};
}

