#pragma once
// Writes small TIFF and DNG files for tests: a little-endian TIFF assembler and
// a linear (already demosaiced) DNG whose colours are known.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

namespace dngtest {

/// Assembles a little-endian TIFF: blobs (pixel data) and IFDs, in any order.
class TiffBuilder
{
public:
  enum Type : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

  struct Entry
  {
    quint16 tag;
    Type type;
    quint32 count;
    QByteArray value; ///< count values, little-endian
  };

  static Entry shorts(quint16 tag, const QList<quint16> &values);
  static Entry longs(quint16 tag, const QList<quint32> &values);
  static Entry bytes(quint16 tag, const QList<quint8> &values);
  static Entry ascii(quint16 tag, const QByteArray &text);
  /// Signed rationals given as value * denominator (denominator 10000).
  static Entry srationals(quint16 tag, const QList<double> &values);
  static Entry rationals(quint16 tag, const QList<double> &values);

  TiffBuilder();

  /// Appends raw bytes and gives their offset.
  quint32 addBlob(const QByteArray &blob);
  /// Appends an IFD (entries sorted by tag here) and gives its offset.
  quint32 addIfd(QList<Entry> entries);
  /// Points the header at the first IFD.
  void setFirstIfd(quint32 offset);

  QByteArray data() const { return m_data; }

private:
  void align();
  QByteArray m_data;
};

struct DngOptions
{
  int orientation = 1;        ///< TIFF/EXIF orientation of the raw
  QByteArray previewJpeg;     ///< an embedded preview (IFD0, JPEG) when not empty
  QSize previewSize;          ///< the preview's pixel size
  QSize declaredSize;         ///< overrides the raw's declared size (for oversized headers)
  /// The camera's neutral (AsShotNeutral): the picture is stored multiplied by it,
  /// as a sensor would record it, so only white balance by the camera's values
  /// gives the picture's colours back.
  double neutral[3] = {1.0, 1.0, 1.0};
  bool mosaic = false;        ///< a Bayer (RGGB) mosaic of one sample instead of three samples
};

/// A DNG whose camera space is linear sRGB, so a converter outputs the
/// picture's colours: linear (PhotometricInterpretation LinearRaw, 3 samples of
/// 16 bits) or, with `mosaic`, a colour-filter-array raw that must be demosaiced. Without a preview the raw is IFD0; with one, IFD0 holds the JPEG
/// preview and the raw is its sub-IFD, as cameras write them.
QByteArray makeLinearDng(const QImage &picture, const DngOptions &options = {});

} // namespace dngtest
