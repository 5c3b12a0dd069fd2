#pragma once
// The decode of one image file: a free, reentrant function that captures
// nothing and may run on any thread.
//
// Every file is untrusted: only regular files are opened; only the raster
// formats the program decodes in-process (PNG, JPEG, WebP, BMP, GIF, ICO)
// are decoded, each recognised by its first bytes whatever the file's name;
// the size the header declares is checked against image_limits.h before
// anything is allocated. Anything else ends in the failure state (a null
// image), quickly.

#include "platform/regular_file.h"
#include "services/scheduler/cancel_token.h"

#include <QImage>
#include <QSize>
#include <QString>

/// Which cache and byte budget a decode belongs to.
enum class DecodeKind {
  FullSize,  ///< the picture drawn large: full resolution or fitted to a screen
  Thumbnail, ///< a small picture decoded to a width
};

/// How large the decoded picture should be. A picture is never enlarged.
struct DecodeSize
{
  enum class Fit {
    Full,  ///< the full resolution
    Width, ///< scaled down to bound.width() pixels wide
    Box,   ///< scaled down to fit inside bound, aspect ratio kept
  };
  Fit fit = Fit::Full;
  QSize bound;

  static DecodeSize full() { return {}; }
  /// A width of 0 or less means the full resolution.
  static DecodeSize toWidth(int width)
  {
    return width > 0 ? DecodeSize{Fit::Width, QSize(width, 0)} : full();
  }
  /// An empty box means the full resolution.
  static DecodeSize withinBox(QSize box) { return box.isEmpty() ? full() : DecodeSize{Fit::Box, box}; }

  DecodeKind kind() const { return fit == Fit::Width ? DecodeKind::Thumbnail : DecodeKind::FullSize; }
  bool operator==(const DecodeSize &) const = default;
};

inline size_t qHash(const DecodeSize &size, size_t seed = 0)
{
  return qHashMulti(seed, int(size.fit), size.bound.width(), size.bound.height());
}

/// One decoded first frame, EXIF orientation applied.
struct DecodedImage
{
  /// Null when the file could not be decoded or the request was withdrawn;
  /// otherwise RGB32, or ARGB32_Premultiplied when it has transparency.
  QImage image;
  QSize fullSize;         ///< size of the full first frame, orientation applied (invalid on failure)
  /// The request was withdrawn: taken back before it ran, or stopped while
  /// it decoded. Says nothing about the file; never shown, never cached.
  bool withdrawn = false;
  /// Why the file could not be read; None with a null image: it was read
  /// and could not be decoded.
  FileFailure fileFailure = FileFailure::None;
};

/// Decodes the first frame of the file at path, orientation applied, at the
/// given size. Reentrant; runs on any thread; never throws.
DecodedImage decodeImageFile(const QString &path, DecodeSize size);

/// The same decode, given up once token is withdrawn: the file's reads fail
/// from then on (image_decode_reads.h), a wait for memory ends, and the
/// steps between reads (colour conversion, format conversion, scaling) are
/// skipped. A decode given up answers `withdrawn` with a null image, however
/// far it got; one whose token stays set decodes exactly as decodeImageFile.
DecodedImage decodeImageFileUntil(const QString &path, DecodeSize size, const CancelToken &token);
