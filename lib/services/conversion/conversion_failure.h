#pragma once
// Why a conversion gave no picture, for what the image element says and for
// whether the conversion is tried again.

/// The reason a conversion ended without a PNG.
enum class ConversionFailure {
  None,             ///< no failure (or none known)
  SourceMissing,    ///< nothing readable at the path, or not a regular file
  CannotConvert,    ///< the converters ran and could not make a picture of it
  Interrupted,      ///< a converter ran out of time or died: tried again next time
  CacheUnavailable, ///< the cache folder could not be made or written: tried again next time
  DiskFull,         ///< the cache's disk is full: tried again next time
};

/// A failure of the moment: the next request for the file converts it again
/// instead of answering the remembered failure.
constexpr bool isTransient(ConversionFailure failure)
{
  return failure == ConversionFailure::Interrupted || failure == ConversionFailure::CacheUnavailable ||
         failure == ConversionFailure::DiskFull;
}
