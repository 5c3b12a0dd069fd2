#pragma once
// Animated fixtures for the rotation tests, written with giflib and libwebp
// directly, and read back the same way to check what was kept.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

namespace rotatefixtures {

struct GifFrame
{
  QRect rect;               // within the logical screen
  QList<QRgb> localPalette; // empty: the global palette
  QByteArray indexes;       // rect.width() * rect.height() palette indexes
  int delay = 0;            // hundredths of a second
  int disposal = 0;         // DISPOSE_* of giflib
  int transparentIndex = -1;
  bool interlaced = false; // rows stored in the four interlace passes
};

struct GifFile
{
  int width = 0, height = 0;
  QList<QRgb> globalPalette;
  int loopCount = -1; // -1: no NETSCAPE loop block
  QByteArray comment; // empty: none
  QList<GifFrame> frames;
};

/// Writes the file with giflib; empty on failure.
QByteArray writeGif(const GifFile &gif);

/// Reads a file back with giflib (every block a frame's fields describe);
/// nothing in `frames` on failure.
GifFile readGif(const QByteArray &bytes);

struct WebpAnimation
{
  QList<QImage> frames; // canvas-sized
  QList<int> durations; // milliseconds
  int loopCount = 0;    // 0: forever
};

/// An animated WebP (lossless frames); empty on failure.
QByteArray writeWebpAnimation(const WebpAnimation &animation);

/// The composed frames, durations and loop count of an animated WebP.
WebpAnimation readWebpAnimation(const QByteArray &bytes);

/// A still WebP with alpha: lossless, or lossy at `quality`.
QByteArray writeWebpStill(const QImage &image, bool lossless, int quality = 80);

/// 2 for a lossless (VP8L) still WebP, 1 for lossy, 0 otherwise; hasAlpha
/// receives the file's alpha flag.
int webpStillFormat(const QByteArray &bytes, bool *hasAlpha = nullptr);

/// The WebP file with a metadata chunk ("EXIF", "ICCP", "XMP ") set.
QByteArray withWebpChunk(const QByteArray &webp, const char *fourcc, const QByteArray &payload);

/// A metadata chunk's payload, empty when absent.
QByteArray webpChunk(const QByteArray &webp, const char *fourcc);

/// Offsets of the image descriptors (0x2C) of a GIF file, by its block
/// structure.
QList<qsizetype> gifFrameOffsets(const QByteArray &gif);

/// The GIF with the LZW data of frame `index` overwritten by codes beyond
/// any table (a damaged frame that giflib refuses).
QByteArray gifWithBadLzw(const QByteArray &gif, int index);

/// The WebP file with its VP8X canvas size replaced.
QByteArray webpWithCanvas(const QByteArray &webp, quint32 width, quint32 height);

/// The animated WebP with the bitstream of frame `index` (from 0) damaged
/// after its header, the chunk sizes kept.
QByteArray webpWithDamagedFrame(const QByteArray &webp, int index);

} // namespace rotatefixtures
