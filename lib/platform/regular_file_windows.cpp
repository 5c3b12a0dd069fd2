#include "platform/regular_file.h"

#include <QDateTime>
#include <QFileInfo>

// Windows has no FIFO or device names among ordinary paths that an open
// would wait on; the kind is checked through QFileInfo and again on the open
// file (a sequential device is refused). The file index is not read: the
// identity is the size and the time.

namespace {

FileIdentity identityOf(const QFileInfo &info)
{
  FileIdentity identity;
  identity.size = info.size();
  identity.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
  return identity;
}

} // namespace

OpenedFile openRegularFile(const QString &path)
{
  OpenedFile result;
  const QFileInfo info(path);
  if (!info.exists()) {
    result.failure = FileFailure::Missing;
    return result;
  }
  if (!info.isFile()) {
    result.failure = FileFailure::NotRegular;
    return result;
  }
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    result.failure = FileFailure::Unreadable;
    result.error = file->errorString();
    return result;
  }
  if (file->isSequential()) {
    result.failure = FileFailure::NotRegular;
    return result;
  }
  result.identity = identityOf(info);
  result.file = std::move(file);
  return result;
}

FileContent readRegularFile(const QString &path, qint64 maxBytes)
{
  FileContent content;
  OpenedFile opened = openRegularFile(path);
  content.identity = opened.identity;
  content.failure = opened.failure;
  content.error = opened.error;
  if (!opened.file)
    return content;
  if (opened.file->size() > maxBytes) {
    content.failure = FileFailure::TooLarge;
    return content;
  }
  QByteArray bytes = opened.file->read(maxBytes + 1);
  if (opened.file->error() != QFileDevice::NoError) {
    content.failure = FileFailure::Unreadable;
    content.error = opened.file->errorString();
  } else if (bytes.size() > maxBytes) {
    content.failure = FileFailure::TooLarge;
  } else {
    content.bytes = std::move(bytes);
  }
  return content;
}

std::optional<FileIdentity> fileIdentityAt(const QString &path)
{
  const QFileInfo info(path);
  if (!info.exists())
    return std::nullopt;
  return identityOf(info);
}
