#pragma once
// The road for JPEG photographs (grey, YCbCr or RGB; baseline or
// progressive): libjpeg decodes at the smallest of its quick DCT scales (1/8,
// 1/4, 1/2, 1) that is no smaller than the size asked, hands over a few rows
// at a time, and they are reduced on the fly to that size by an area average
// (area_reduce.h), or copied when the scale is exact. No frame larger than
// the picture asked for is ever held, and the token is looked at between
// rows: a withdrawn decode stops within a few rows.
//
// The picture comes out as Qt's reader gives it: turned as the reader says
// (its Exif orientation), with its embedded colour profile attached. Damaged
// data libjpeg carries on over, and a file cut short (its missing rows grey),
// come out as from Qt's reader, which runs the same libjpeg. CMYK and YCCK
// files, and any file libjpeg gives up on, are left to Qt's reader, which
// decides as for any other file: this road only ever shows what Qt shows.

#include "services/scheduler/cancel_token.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <memory>
#include <optional>

class QIODevice;

class JpegRows
{
public:
  /// Reads the header of file, from its current position: none when the
  /// file is not a JPEG this road takes (the device is then anywhere).
  static std::optional<JpegRows> open(QIODevice &file);
  JpegRows(JpegRows &&) noexcept;
  JpegRows &operator=(JpegRows &&) noexcept;
  ~JpegRows();

  /// The stored frame's size.
  QSize storedSize() const;

  struct Result
  {
    QImage image;           ///< RGB32, turned; null when left to Qt's reader
    bool withdrawn = false; ///< the token was withdrawn before the last row
  };
  /// Decodes the picture at target (the stored frame's orientation; invalid:
  /// the full size), reading on from the header, and turns it as
  /// transformation says. Call once.
  Result decode(QSize target, QImageIOHandler::Transformations transformation, const CancelToken &token);

private:
  struct State;
  explicit JpegRows(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};
