/*
 * Builds the chain of halved pictures, either on the calling thread or as a job on a dedicated
 * pool that runs the same function.
 */
#include "ui/image/reduced_copies.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// An image already in one of the two formats is returned as it is, sharing its pixels; others are
// converted, keeping alpha if they have it.
QImage paintable(const QImage &image)
{
  switch (image.format()) {
  case QImage::Format_RGB32:
  case QImage::Format_ARGB32_Premultiplied: return image;
  default:
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
  }
}

} // namespace

ReducedCopies makeReducedCopies(const QImage &picture)
{
  ReducedCopies copies{paintable(picture)};
  if (picture.width() <= kReducedCopiesFrom && picture.height() <= kReducedCopiesFrom)
    return copies;
  // A 4000 x 3000 picture gives 2000 x 1500, 1000 x 750, 500 x 375 and 250 x 187, five entries
  // with the first.
  while (copies.last().width() > 256 || copies.last().height() > 256) {
    const QImage &last = copies.last();
    const QSize half(last.width() / 2, last.height() / 2);
    // Integer halving turns a side of 1 into 0: a 2000 x 1 strip stops here with only itself.
    if (half.isEmpty())
      break;
    // Each halving averages neighbours: no aliasing however far down.
    copies.append(paintable(last.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  return copies;
}

QFuture<ReducedCopies> reducedCopiesInBackground(const QImage &picture)
{
  return QtConcurrent::run(&pictureCopiesPool(), [picture] { return makeReducedCopies(picture); });
}

QThreadPool &pictureCopiesPool()
{
  // Never destroyed: its jobs hold only copies of pictures, and the program
  // ends without waiting for them.
  static QThreadPool *pool = [] {
    auto *made = new QThreadPool;
    made->setObjectName(QStringLiteral("picture copies"));
    made->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    return made;
  }();
  return *pool;
}
