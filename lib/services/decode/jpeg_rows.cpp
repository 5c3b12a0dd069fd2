#include "services/decode/jpeg_rows.h"

#include "services/decode/area_reduce.h"

#include <QColorSpace>
#include <QIODevice>
#include <QTransform>

#include <array>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h> // after jpeglib.h

namespace {

// libjpeg reads the file this much at a time.
constexpr size_t kChunkBytes = 64 * 1024;
// Rows asked of libjpeg at a time, between two looks at the token.
constexpr int kRowBatch = 8;

// The painter's RGB32 pixel as bytes in memory, the fourth set to 0xFF.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kPixelSpace = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kPixelSpace = JCS_EXT_ARGB;
#endif

struct Errors
{
  jpeg_error_mgr base; // first: libjpeg sees only this part
  std::jmp_buf jump;
};

struct Source
{
  jpeg_source_mgr base; // first: libjpeg sees only this part
  QIODevice *device = nullptr;
  std::array<JOCTET, kChunkBytes> buffer;
};

[[noreturn]] void errorExit(j_common_ptr info)
{
  std::longjmp(reinterpret_cast<Errors *>(info->err)->jump, 1);
}

void quietly(j_common_ptr) {}

void emitMessage(j_common_ptr info, int level)
{
  if (level < 0)
    ++info->err->num_warnings; // corrupt data libjpeg carries on over, as Qt's reader does
}

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr info)
{
  auto *source = reinterpret_cast<Source *>(info->src);
  qint64 got = source->device->read(reinterpret_cast<char *>(source->buffer.data()), qint64(kChunkBytes));
  if (got <= 0) {
    // Cut short, or the reads withdrawn: an end of image, as libjpeg's own
    // source gives; the rows left come out grey.
    WARNMS(info, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->base.next_input_byte = source->buffer.data();
  source->base.bytes_in_buffer = size_t(got);
  return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
  jpeg_source_mgr &source = *info->src;
  while (count > 0 && count > long(source.bytes_in_buffer)) {
    count -= long(source.bytes_in_buffer);
    fillInputBuffer(info);
    if (source.bytes_in_buffer == 2 && source.next_input_byte[1] == JPEG_EOI)
      return; // the end: nothing left to skip
  }
  if (count > 0) {
    source.next_input_byte += count;
    source.bytes_in_buffer -= size_t(count);
  }
}

void termSource(j_decompress_ptr) {}

/// The side libjpeg gives at a scale of eighths/8.
int scaledSide(int side, int eighths) { return int((qint64(side) * eighths + 7) / 8); }

QImage turned(QImage image, QImageIOHandler::Transformations transformation)
{
  // As Qt's reader turns a picture: mirrored first, then a quarter turn.
  if (transformation == QImageIOHandler::TransformationNone)
    return image;
  if (transformation == QImageIOHandler::TransformationRotate270)
    return image.transformed(QTransform().rotate(270));
  image = image.mirrored(transformation & QImageIOHandler::TransformationMirror,
                         transformation & QImageIOHandler::TransformationFlip);
  if (transformation & QImageIOHandler::TransformationRotate90)
    image = image.transformed(QTransform().rotate(90));
  return image;
}

} // namespace

struct JpegRows::State
{
  jpeg_decompress_struct info{};
  Errors errors{};
  Source source;
  bool created = false;
  QByteArray profile; // the embedded colour profile, if any

  ~State()
  {
    if (created)
      jpeg_destroy_decompress(&info);
  }

  /// Runs one libjpeg step; false when libjpeg gave up on the file. Nothing
  /// with a destructor lives in this frame, which the error jumps back to.
  bool guarded(void (*step)(j_decompress_ptr, void *), void *argument = nullptr)
  {
    if (setjmp(errors.jump))
      return false;
    step(&info, argument);
    return true;
  }
};

JpegRows::JpegRows(std::unique_ptr<State> state) : m_state(std::move(state)) {}
JpegRows::JpegRows(JpegRows &&) noexcept = default;
JpegRows &JpegRows::operator=(JpegRows &&) noexcept = default;
JpegRows::~JpegRows() = default;

std::optional<JpegRows> JpegRows::open(QIODevice &file)
{
  auto state = std::make_unique<State>();
  State &s = *state;
  jpeg_std_error(&s.errors.base);
  s.errors.base.error_exit = errorExit;
  s.errors.base.emit_message = emitMessage;
  s.errors.base.output_message = quietly;
  s.info.err = &s.errors.base;
  if (!s.guarded([](j_decompress_ptr info, void *) { jpeg_create_decompress(info); }))
    return std::nullopt;
  s.created = true;
  s.source.device = &file;
  s.source.base.init_source = initSource;
  s.source.base.fill_input_buffer = fillInputBuffer;
  s.source.base.skip_input_data = skipInputData;
  s.source.base.resync_to_restart = jpeg_resync_to_restart;
  s.source.base.term_source = termSource;
  s.info.src = &s.source.base;

  int header = JPEG_SUSPENDED;
  const bool read = s.guarded(
      [](j_decompress_ptr info, void *result) {
        jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF); // the colour profile
        *static_cast<int *>(result) = jpeg_read_header(info, TRUE);
      },
      &header);
  if (!read || header != JPEG_HEADER_OK)
    return std::nullopt;
  // CMYK and YCCK are Qt's (it knows Adobe's inverted CMYK).
  switch (s.info.jpeg_color_space) {
  case JCS_GRAYSCALE:
  case JCS_YCbCr:
  case JCS_RGB: break;
  default: return std::nullopt;
  }
  // The profile, read as Qt's reader reads it; a damaged one is none.
  struct Profile
  {
    JOCTET *data = nullptr;
    unsigned int length = 0;
  } profile;
  const bool profiled = s.guarded(
      [](j_decompress_ptr info, void *argument) {
        auto *p = static_cast<Profile *>(argument);
        if (!jpeg_read_icc_profile(info, &p->data, &p->length))
          p->data = nullptr;
      },
      &profile);
  if (profiled && profile.data)
    s.profile = QByteArray(reinterpret_cast<const char *>(profile.data), qsizetype(profile.length));
  std::free(profile.data);
  return JpegRows(std::move(state));
}

QSize JpegRows::storedSize() const
{
  return {int(m_state->info.image_width), int(m_state->info.image_height)};
}

JpegRows::Result JpegRows::decode(QSize target, QImageIOHandler::Transformations transformation,
                                  const CancelToken &token)
{
  State &s = *m_state;
  jpeg_decompress_struct &info = s.info;
  const QSize stored = storedSize();
  // The smallest quick scale no smaller than the target (libjpeg's 1/2,
  // 1/4 and 1/8 are as quick as its whole scale; the others are not).
  int eighths = 8;
  if (target.isValid()) {
    for (const int candidate : {1, 2, 4}) {
      if (scaledSide(stored.width(), candidate) >= target.width() &&
          scaledSide(stored.height(), candidate) >= target.height()) {
        eighths = candidate;
        break;
      }
    }
  }
  info.scale_num = unsigned(eighths);
  info.scale_denom = 8;
  info.out_color_space = kPixelSpace;
  if (!s.guarded([](j_decompress_ptr i, void *) { jpeg_start_decompress(i); }))
    return {};
  const auto abandon = [&s](Result result) {
    s.guarded([](j_decompress_ptr i, void *) { jpeg_abort_decompress(i); });
    return result;
  };
  const QSize decoded(int(info.output_width), int(info.output_height));
  if (info.output_components != 4 || decoded.isEmpty())
    return abandon({});
  const QSize out = target.isValid() ? target.boundedTo(decoded) : decoded;

  struct Rows
  {
    JSAMPARRAY rows;
    JDIMENSION wanted;
    JDIMENSION got;
  };
  const auto readRows = [&s](JSAMPROW *rows, int wanted) -> int {
    Rows batch{rows, JDIMENSION(wanted), 0};
    const bool ok = s.guarded(
        [](j_decompress_ptr i, void *argument) {
          auto *b = static_cast<Rows *>(argument);
          b->got = jpeg_read_scanlines(i, b->rows, b->wanted);
        },
        &batch);
    return ok ? int(batch.got) : -1;
  };

  QImage image;
  std::array<JSAMPROW, kRowBatch> rows{};
  if (out == decoded) {
    // The scale is exact: rows go straight into the picture.
    image = QImage(decoded, QImage::Format_RGB32);
    if (image.isNull())
      return abandon({});
    while (info.output_scanline < info.output_height) {
      if (token.isWithdrawn())
        return abandon({QImage(), true});
      const int first = int(info.output_scanline);
      const int wanted = std::min(kRowBatch, decoded.height() - first);
      for (int k = 0; k < wanted; ++k)
        rows[size_t(k)] = image.scanLine(first + k);
      if (readRows(rows.data(), wanted) <= 0)
        return abandon({});
    }
  } else {
    AreaReduce reduce(decoded, out, QImage::Format_RGB32);
    if (reduce.image().isNull())
      return abandon({});
    std::vector<QRgb> buffer(size_t(decoded.width()) * kRowBatch);
    for (int k = 0; k < kRowBatch; ++k)
      rows[size_t(k)] = reinterpret_cast<JSAMPROW>(buffer.data() + size_t(k) * size_t(decoded.width()));
    while (info.output_scanline < info.output_height) {
      if (token.isWithdrawn())
        return abandon({QImage(), true});
      const int wanted = std::min(kRowBatch, decoded.height() - int(info.output_scanline));
      const int got = readRows(rows.data(), wanted);
      if (got <= 0)
        return abandon({});
      for (int k = 0; k < got; ++k)
        reduce.addRow(reinterpret_cast<const QRgb *>(rows[size_t(k)]));
    }
    image = reduce.image();
  }
  if (token.isWithdrawn())
    return abandon({QImage(), true});

  if (!s.profile.isEmpty())
    image.setColorSpace(QColorSpace::fromIccProfile(s.profile));
  return abandon({turned(std::move(image), transformation), false});
}
