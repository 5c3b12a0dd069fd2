/*
 * Draws a named SVG into a transparent square, tints it and returns it as a pixmap. Parsed
 * renderers stay in one static table without a lock, so calls must not overlap across threads.
 */
#include "ui/widgets/svg_icon.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

// Parsed once per icon; lives on the interface thread with the widgets.
QSvgRenderer *rendererFor(const QString &name)
{
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto found = renderers.find(name);
  // A renderer that failed to load is stored too, so a missing icon is looked up only once.
  if (found == renderers.end())
    found = renderers.insert(name, std::make_shared<QSvgRenderer>(SvgIcon::resourcePath(name)));
  return found->get();
}

} // namespace

QString SvgIcon::resourcePath(const QString &name)
{
  return QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg");
}

QPixmap SvgIcon::pixmap(const QString &name, int size, const QColor &colour, qreal dpr)
{
  // At least 1, so the image is never null; a size of 30 at ratio 1.5 gives 45.
  const int device = qMax(1, qRound(size * dpr));
  QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer *renderer = rendererFor(name);
  if (renderer->isValid()) {
    QPainter painter(&image);
    renderer->render(&painter, QRectF(0, 0, device, device));
    // SourceIn replaces the colour but keeps the alpha already drawn, so smooth edges stay smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
  }
  QPixmap result = QPixmap::fromImage(std::move(image));
  result.setDevicePixelRatio(dpr);
  return result;
}
