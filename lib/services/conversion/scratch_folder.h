#pragma once
// A private folder inside the cache folder for one conversion: heif-dec
// writes its PNG there (and whatever else it writes beside it), and a source
// whose path the worker's request line cannot carry is reached through a
// link of a plain name there. The result is moved under its cache name only
// when complete, so a killed or wayward helper never leaves a file that a
// later run would take for a converted image. The folder is removed with
// everything in it, without following links; one left by a killed viewer is
// removed by a later openCacheFolder (its name starts with kScratchPrefix).

#include <QString>

#include <memory>
#include <optional>
#include <utility>

class ScratchFolder
{
public:
  /// A new folder in cacheFolder, private to the user; none when it cannot be made.
  static std::unique_ptr<ScratchFolder> create(const QString &cacheFolder);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  /// The path of `name` in this folder.
  QString file(const QString &name) const { return m_path + u'/' + name; }

  /// Moves the file `name` of this folder to destination, replacing what is
  /// there, readable by the user alone, flushed to the disk first. False
  /// (and nothing moved) unless it is a complete PNG (converted_png.h).
  /// Blocking file access.
  bool moveOut(const QString &name, const QString &destination) const;

  /// Makes `name` in this folder a symbolic link to source (made absolute);
  /// its path, or none where links are not used (Windows) or on failure.
  std::optional<QString> link(const QString &name, const QString &source) const;

  /// Removes the folder and everything in it. Also done on destruction.
  void remove();

private:
  explicit ScratchFolder(QString path) : m_path(std::move(path)) {}

  QString m_path;
  bool m_removed = false;
};
