/*
 * Turns the primary image of a HEIF file into a QImage that owns its pixels, or a null QImage when
 * a step fails. The path runs from context to image handle to decoded image, each held by a
 * unique_ptr as soon as it exists, so an early return releases whatever was acquired. The size is
 * checked both before decoding and on the decoded result, and the colour profile is attached last.
 */
#include "decode_limit.h"
#include "decoders.h"

#include <QColorSpace>
#include <QFile>
#include <libheif/heif.h>
#include <memory>

namespace worker {

namespace {

struct ContextFree { void operator()(heif_context *c) const { heif_context_free(c); } };
struct HandleFree { void operator()(heif_image_handle *h) const { heif_image_handle_release(h); } };
struct ImageFree { void operator()(heif_image *i) const { heif_image_release(i); } };

QByteArray iccProfile(heif_image_handle *handle)
{
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  // Only these two types carry ICC bytes; for any other the profile stays empty and decodeHeif
  // sets no colour space.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
    return {};
  const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  // The size comes from the file, so it is capped at 16 MiB before memory is allocated for it.
  if (size == 0 || size > 16 * 1024 * 1024)
    return {};
  QByteArray profile(qsizetype(size), Qt::Uninitialized);
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

} // namespace

QImage decodeHeif(const QString &path)
{
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context)
    return {};
  if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code
      != heif_error_Ok)
    return {};

  heif_image_handle *rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
    return {};
  std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);

  // The header's size, before decoding (libheif applies its own limits as well).
  if (!fitsDecodeLimit(heif_image_handle_get_width(handle.get()),
                       heif_image_handle_get_height(handle.get())))
    return {};

  // This flag picks both libheif's output layout and the QImage format below; the two must agree,
  // at 4 bytes per pixel with alpha and 3 without.
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
  heif_image *rawImage = nullptr;
  // Rotation and mirroring stored in the file are applied by libheif.
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code
      != heif_error_Ok)
    return {};
  std::unique_ptr<heif_image, ImageFree> image(rawImage);

  // Size and stride are taken from the decoded image, not the handle, because they describe the
  // buffer that is about to be read.
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  // Rows may be padded: 101 RGB pixels need 303 bytes, but the stride may be larger. Without it,
  // each row would start at the wrong byte.
  int stride = 0;
  const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pixels || !fitsDecodeLimit(width, height))
    return {};

  // Copied out: the QImage must outlive libheif's buffer.
  QImage result = QImage(pixels, width, height, stride,
                         alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                      .copy();
  // This only labels the image with its colour space; the pixel values are not converted.
  if (const QByteArray profile = iccProfile(handle.get()); !profile.isEmpty())
    result.setColorSpace(QColorSpace::fromIccProfile(profile));
  return result;
}

} // namespace worker
