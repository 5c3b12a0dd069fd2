#pragma once
// The sentence the main picture's failure state shows. Each platform says
// what it knows: on Linux the reason (a missing file, a conversion that
// failed or was cut short, a full disk); on Windows, where the system's
// imaging codecs convert most formats, that a codec extension is missing.
// Implemented in unreadable_text_{linux,windows}.cpp.

#include <QString>

class Settings;

/// Why a picture cannot be shown, as far as it is known.
enum class UnreadableReason {
  Unknown,
  FileMissing,           ///< nothing at the path any more
  NotAFile,              ///< a folder, a FIFO, a device
  CannotRead,            ///< no permission, an input-output error
  CannotDecode,          ///< damaged, or a format that is not decoded here
  CannotConvert,         ///< the converters could not make a picture of it
  ConversionInterrupted, ///< a conversion ran out of time or was killed
  DiskFull,              ///< the conversion cache's disk is full
  CacheUnavailable,      ///< the conversion cache folder cannot be written
};

/// The failure sentence in the settings' language.
QString unreadableImageText(const Settings &settings, UnreadableReason reason);
