#include "services/shell/freedesktop_trash.h"

#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNameAttempts = 1000; // then the trash is taken to be unusable
constexpr qsizetype kNameMax = NAME_MAX;
const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");

/// A file descriptor closed when it goes.
class Fd
{
public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd &operator=(Fd &&other) noexcept
  {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~Fd()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

private:
  int m_fd = -1;
};

Fd openFolder(const QByteArray &path)
{
  return Fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

/// The folder `name` inside `parent`, refused when it is a link or not a folder.
Fd openFolderNoFollow(int parent, const QByteArray &name)
{
  return Fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

/// As openFolderNoFollow, making the folder with mode 0700 first when absent.
Fd openOrMakeFolder(int parent, const QByteArray &name)
{
  Fd folder = openFolderNoFollow(parent, name);
  if (folder || errno != ENOENT)
    return folder;
  const bool made = ::mkdirat(parent, name.constData(), 0700) == 0;
  if (!made && errno != EEXIST) // EEXIST: someone made it meanwhile; look at what it is
    return {};
  folder = openFolderNoFollow(parent, name);
  if (folder && made)
    ::fchmod(folder.get(), 0700); // whatever the umask took away
  return folder;
}

/// True for a folder of the user's that nobody else can enter.
bool isPrivateFolderOf(int folder, uid_t uid)
{
  struct stat st = {};
  return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

/// Makes every missing folder of an absolute path with mode 0700, following
/// links the user keeps in their own home. True when the path is a folder.
bool makeFolderPath(const QByteArray &path)
{
  for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
    ::mkdir(path.left(slash).constData(), 0700);
  ::mkdir(path.constData(), 0700);
  struct stat st = {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<dev_t> deviceOfNearestFolder(QByteArray path)
{
  while (!path.isEmpty()) {
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0)
      return st.st_dev;
    const qsizetype slash = path.lastIndexOf('/');
    path = slash > 0 ? path.left(slash) : (slash == 0 && path.size() > 1 ? QByteArray("/") : QByteArray());
  }
  return std::nullopt;
}

std::optional<QByteArray> canonical(const QByteArray &path)
{
  char *resolved = ::realpath(path.constData(), nullptr);
  if (!resolved)
    return std::nullopt;
  QByteArray result(resolved);
  std::free(resolved);
  return result;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

/// The local time of now as a .trashinfo writes it: 2024-05-01T13:45:07.
QByteArray deletionDate()
{
  ::tzset(); // localtime_r alone may keep a zone read before TZ changed
  const std::time_t now = std::time(nullptr);
  struct tm local = {};
  char text[32] = {};
  if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
    return {};
  return QByteArray(text);
}

/// The name tried at a given attempt: "a.png", then "a.2.png", "a.3.png"...,
/// shortened (at a character boundary) so that its .trashinfo name fits.
QByteArray candidateName(const QByteArray &base, int attempt)
{
  qsizetype dot = base.lastIndexOf('.');
  if (dot <= 0)
    dot = base.size(); // no extension, or a hidden file's leading dot
  QByteArray stem = base.left(dot);
  const QByteArray ext = base.mid(dot);
  const QByteArray number = attempt > 1 ? '.' + QByteArray::number(attempt) : QByteArray();
  const qsizetype room = kNameMax - kInfoSuffix.size() - number.size() - ext.size();
  if (room < 1)
    return {};
  if (stem.size() > room) {
    qsizetype cut = room;
    while (cut > 0 && (uchar(stem.at(cut)) & 0xC0) == 0x80)
      --cut; // never split a UTF-8 sequence
    stem.truncate(cut);
  }
  return stem.isEmpty() ? QByteArray() : stem + number + ext;
}

bool writeAll(int fd, const QByteArray &bytes)
{
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += n;
  }
  return true;
}

/// Renames without replacing what is at the target (false with EEXIST then).
bool renameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to)
{
  if (::renameat2(fromFolder, from.constData(), toFolder, to.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without RENAME_NOREPLACE: the name is reserved by our
  // .trashinfo, so only a stray entry in files/ can be there.
  struct stat st = {};
  if (::fstatat(toFolder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(fromFolder, from.constData(), toFolder, to.constData()) == 0;
}

/// Writes the .trashinfo, then moves the entry into files/ under the same name.
std::optional<QByteArray> moveInto(int trash, int parent, const QByteArray &base, const QByteArray &infoPath)
{
  const Fd files = openOrMakeFolder(trash, "files");
  const Fd info = openOrMakeFolder(trash, "info");
  const QByteArray date = deletionDate();
  if (!files || !info || date.isEmpty())
    return std::nullopt;
  const QByteArray content =
      "[Trash Info]\nPath=" + trashInfoPath(infoPath) + "\nDeletionDate=" + date + '\n';

  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const QByteArray name = candidateName(base, attempt);
    if (name.isEmpty())
      return std::nullopt;
    const QByteArray infoName = name + kInfoSuffix;
    const Fd infoFile(::openat(info.get(), infoName.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!infoFile) {
      if (errno == EEXIST)
        continue;          // taken: try the next name
      return std::nullopt; // info/ cannot be written: the trash is unusable, trying again cannot help
    }
    if (!writeAll(infoFile.get(), content)) {
      ::unlinkat(info.get(), infoName.constData(), 0);
      return std::nullopt;
    }
    if (renameNoReplace(parent, base, files.get(), name))
      return name;
    const int renameError = errno;
    ::unlinkat(info.get(), infoName.constData(), 0);
    if (renameError != EEXIST)
      return std::nullopt;
  }
  return std::nullopt;
}

/// The user's folder in a top folder's trash and its name under the top
/// folder, or nothing when neither may be used.
std::pair<Fd, QByteArray> topFolderTrash(int top, uid_t uid)
{
  const QByteArray uidName = QByteArray::number(qulonglong(uid));
  const Fd shared = openFolderNoFollow(top, ".Trash");
  struct stat st = {};
  if (shared && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
    Fd own = openOrMakeFolder(shared.get(), uidName);
    if (own && isPrivateFolderOf(own.get(), uid))
      return {std::move(own), ".Trash/" + uidName};
  }
  Fd own = openOrMakeFolder(top, ".Trash-" + uidName);
  if (own && isPrivateFolderOf(own.get(), uid))
    return {std::move(own), ".Trash-" + uidName};
  return {};
}

} // namespace

TrashSystem TrashSystem::forThisUser()
{
  TrashSystem system;
  system.uid = ::getuid();
  QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  if (!dataHome.startsWith('/')) { // unset, empty or relative: the default
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
      const struct passwd *user = ::getpwuid(system.uid);
      home = user && user->pw_dir ? QByteArray(user->pw_dir) : QByteArray();
    }
    dataHome = home.startsWith('/') ? joined(home, ".local/share") : QByteArray();
  }
  system.homeTrash = dataHome.isEmpty() ? QByteArray() : joined(dataHome, "Trash");
  system.topFolderOf = mountTopFolder;
  return system;
}

std::optional<TrashedFile> moveToTrash(const QByteArray &path, const TrashSystem &system)
{
  QByteArray absolute = path;
  if (!absolute.startsWith('/')) {
    char *cwd = ::getcwd(nullptr, 0);
    if (!cwd)
      return std::nullopt;
    absolute = joined(QByteArray(cwd), path);
    std::free(cwd);
  }
  const qsizetype slash = absolute.lastIndexOf('/');
  const QByteArray base = absolute.mid(slash + 1);
  if (base.isEmpty() || base == "." || base == "..")
    return std::nullopt;

  const std::optional<QByteArray> folder = canonical(slash == 0 ? QByteArray("/") : absolute.left(slash));
  if (!folder)
    return std::nullopt;
  const Fd parent = openFolder(*folder);
  struct stat entry = {};
  if (!parent || ::fstatat(parent.get(), base.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(entry.st_mode))
    return std::nullopt; // the viewer trashes files, never a folder
  const QByteArray fullPath = joined(*folder, base);

  const std::optional<dev_t> homeDevice =
      system.homeDevice ? system.homeDevice : deviceOfNearestFolder(system.homeTrash);
  if (!system.homeTrash.isEmpty() && homeDevice == entry.st_dev) {
    if (!makeFolderPath(system.homeTrash))
      return std::nullopt;
    const Fd trash = openFolder(system.homeTrash);
    const std::optional<QByteArray> name =
        trash ? moveInto(trash.get(), parent.get(), base, fullPath) : std::nullopt;
    return name ? std::optional<TrashedFile>({system.homeTrash, *name}) : std::nullopt;
  }

  // Another file system: its own trash, found from its top folder.
  const std::optional<QByteArray> top =
      system.topFolderOf ? canonical(system.topFolderOf(*folder)) : std::nullopt;
  if (!top || !(*folder == *top || folder->startsWith(joined(*top, QByteArray()))))
    return std::nullopt;
  const Fd topFd = openFolder(*top);
  struct stat topStat = {};
  if (!topFd || ::fstat(topFd.get(), &topStat) != 0 || topStat.st_dev != entry.st_dev)
    return std::nullopt; // not the top of this file's file system
  const auto [trash, trashName] = topFolderTrash(topFd.get(), system.uid);
  if (!trash)
    return std::nullopt;
  const QByteArray relative = fullPath.mid(joined(*top, QByteArray()).size());
  const std::optional<QByteArray> name = moveInto(trash.get(), parent.get(), base, relative);
  return name ? std::optional<TrashedFile>({joined(*top, trashName), *name}) : std::nullopt;
}

QByteArray mountTopFolder(const QByteArray &canonicalFolder)
{
  struct stat st = {};
  if (::stat(canonicalFolder.constData(), &st) != 0)
    return {};
  QByteArray folder = canonicalFolder;
  while (folder.size() > 1) {
    const qsizetype slash = folder.lastIndexOf('/');
    const QByteArray above = slash > 0 ? folder.left(slash) : QByteArray("/");
    struct stat aboveStat = {};
    if (::stat(above.constData(), &aboveStat) != 0 || aboveStat.st_dev != st.st_dev)
      break;
    folder = above;
  }
  return folder;
}

QByteArray trashInfoPath(const QByteArray &path) { return path.toPercentEncoding("/"); }
