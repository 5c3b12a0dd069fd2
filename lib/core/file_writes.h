#pragma once
// The program's writes to files that must never be cut short, and the end of
// the process that waits for them and for nothing else.
//
// At exit the program does not wait for its decodes, scalings and thumbnail
// reads: they only read files and fill memory, and a decoder inside a large
// picture cannot be stopped. Instead the process ends (endProcessNow) once
// every write that leaves a file on disk has finished: settings (their own
// pool), rotations and moves to the trash (fileOperationsPool), and entries
// of the disk thumbnail cache (a FileWriteTicket each; new ones are refused
// once the program is ending, a skipped entry is only made again later).

#include <QThreadPool>

/// The pool of file operations the user asked for (a rotation written to
/// disk, a move to the trash): the end of the process waits for all of them.
QThreadPool &fileOperationsPool();

/// Held while one short write of a cache file runs.
class FileWriteTicket
{
public:
  /// Takes a ticket; an empty one once the program is ending.
  FileWriteTicket();
  ~FileWriteTicket();
  FileWriteTicket(const FileWriteTicket &) = delete;
  FileWriteTicket &operator=(const FileWriteTicket &) = delete;

  /// False: the program is ending, skip the write.
  explicit operator bool() const { return m_held; }

private:
  bool m_held = false;
};

/// Refuses new tickets and waits until every ticket taken is given back.
void closeFileWrites();

/// Waits for the file operations and cache writes, flushes the standard
/// streams, and ends the process with the code at once: no destructor runs,
/// so no thread still reading a picture is waited for.
[[noreturn]] void endProcessNow(int code);
