// The least a Qt program can do to show a picture: decode it straight at
// screen size and paint it centred in a maximised window. The start-up
// benchmark compares the viewer's first frame against this one; nothing of
// the project is linked in, only Qt Widgets and Gui.

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class PictureWidget : public QWidget
{
public:
  explicit PictureWidget(QImage image) : m_image(std::move(image))
  {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
  }

private:
  QImage m_image;
};

} // namespace

int main(int argc, char **argv)
{
  QApplication application(argc, argv);
  if (argc < 2)
    return 2;
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  reader.setAutoTransform(true);
  const QSize screen = QGuiApplication::primaryScreen()->availableSize();
  const QSize full = reader.size();
  if (full.isValid())
    reader.setScaledSize(full.scaled(screen, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull())
    return 1;
  PictureWidget window(image);
  window.setWindowTitle(QStringLiteral("floor"));
  window.showMaximized();
  return QApplication::exec();
}
