#pragma once
// A workaround for Qt 6.4's PNG reader. A 16-bit RGB PNG with a transparent
// colour (a tRNS chunk) is read into a 64-bit RGBA picture of which only
// three quarters of each row are written (three 16-bit samples a pixel where
// four are laid out): the picture comes out squeezed and striped, and the
// last quarter of every row is memory that was never written. Such a file
// is read with its tRNS chunk left out, which Qt reads right (64-bit, opaque),
// and the transparent colour is then applied here, on the exact 16-bit
// samples. Other PNGs, and other depths and colour types, are read as they are.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRgba64>

#include <optional>

class QIODevice;

/// True when the PNG whose first bytes are head is a 16-bit RGB one, the
/// kind whose transparent colour Qt reads wrong.
bool isSixteenBitRgbPng(QByteArrayView head);

/// The file's bytes with its tRNS chunk left out, and the transparent
/// colour it held; none when the file has no tRNS chunk before its pixel
/// data (read it as it is), is damaged, or is over maxBytes.
struct PngWithoutColourKey
{
  QByteArray bytes;
  QRgba64 key;
};
std::optional<PngWithoutColourKey> withoutColourKey(QIODevice &file, qint64 maxBytes);

/// Makes every pixel of exactly the key's colour transparent; the picture
/// becomes 64-bit RGBA.
void applyColourKey(QImage &image, QRgba64 key);
