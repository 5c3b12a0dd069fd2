#include "viewer/preloader.h"

#include "core/async.h"
#include "services/conversion/conversion_list.h"
#include "services/conversion/wic_converter.h"
#include "services/decode/image_loader.h"
#include "viewer/viewer_page_state.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

qint64 wrapped(qint64 position, qint64 count) { return ((position % count) + count) % count; }

// The step that led from one position to the next, when it was one image
// either way (with wrap-around); 0 for a jump.
int stepDirection(qint64 from, qint64 to, qint64 count)
{
  if (count < 2 || from < 0)
    return 0;
  if (wrapped(from + 1, count) == to)
    return 1;
  if (wrapped(from - 1, count) == to)
    return -1;
  return 0;
}

bool sameList(const QStringList &a, const QStringList &b) { return a.isSharedWith(b) || a == b; }

} // namespace

QStringList preloadPlan(const QStringList &files, qint64 index, int direction, const PreloadLimits &limits,
                        qint64 bytesPerPicture)
{
  const qint64 count = files.size();
  if (count < 2 || index < 0 || index >= count)
    return {};
  const int forward = direction < 0 ? -1 : 1;
  qint64 room = std::max(0, limits.ahead) + std::max(0, limits.behind);
  if (bytesPerPicture > 0)
    room = std::min(room, std::max<qint64>(0, limits.byteBudget) / bytesPerPicture);
  QStringList plan;
  QSet<qint64> taken{index};
  auto add = [&](qint64 offset) {
    const qint64 position = wrapped(index + offset, count);
    if (plan.size() < room && !taken.contains(position)) {
      taken.insert(position);
      plan.append(files[position]);
    }
  };
  for (int i = 1; i <= limits.ahead; ++i)
    add(forward * i);
  for (int i = 1; i <= limits.behind; ++i)
    add(-forward * i);
  return plan;
}

Preloader::Preloader(const ViewerPageState &state, ImageLoader &loader, WicConverter &converter,
                     QSize displayBox, QObject *parent)
    : QObject(parent), m_state(state), m_loader(loader), m_converter(converter), m_displayBox(displayBox)
{
  connect(&state, &ViewerPageState::changed, this, &Preloader::onStateChanged);
  onStateChanged();
}

void Preloader::setDisplayBox(QSize box)
{
  if (box == m_displayBox)
    return;
  m_displayBox = box;
  m_generation = -1; // plan again at the new size
  onStateChanged();
}

void Preloader::setLimits(const PreloadLimits &limits)
{
  m_limits = limits;
  m_generation = -1;
  onStateChanged();
}

std::optional<QString> Preloader::decodedPath(const QString &path) const
{
  if (!needsConversion(path))
    return path;
  if (const auto found = m_converted.constFind(path); found != m_converted.cend())
    return *found;
  return std::nullopt;
}

void Preloader::onStateChanged()
{
  const std::optional<QString> current = m_state.current();
  const bool sameFiles = sameList(m_files, m_state.files());
  if (sameFiles && m_state.index() == m_index && m_state.generation() == m_generation && current == m_current)
    return; // something else on screen changed
  const std::optional<QString> previous = sameFiles ? m_current : std::nullopt;
  if (sameFiles) {
    if (const int direction = stepDirection(m_index, m_state.index(), m_files.size()))
      m_direction = direction;
  } else {
    m_direction = 1;
    m_files = m_state.files();
    // A folder's listing landing around the image shown (opened alone
    // first) keeps what is known of that image: its converted picture stays
    // the one on screen, not a queued decode to take back.
    const std::optional<QString> kept = current ? std::optional<QString>(m_converted.value(*current)) : std::nullopt;
    m_converted.clear();
    if (kept && !kept->isEmpty())
      m_converted.insert(*current, *kept);
  }
  m_index = m_state.index();
  m_generation = m_state.generation();
  m_current = current;
  const quint64 step = ++m_step;

  const qint64 side = qint64(m_displayBox.width()) * m_displayBox.height() * 4;
  m_planned = current ? preloadPlan(m_files, m_index, m_direction, m_limits, side) : QStringList();

  // Only the newest request matters: whatever is still pending for another
  // picture is taken back, and running decodes of other pictures are
  // stopped (the neighbours are asked again once the current picture is
  // there).
  const std::optional<QString> shown = current ? decodedPath(*current) : std::nullopt;
  m_loader.withdrawQueuedExcept(DecodeKind::FullSize, shown ? QSet<QString>{*shown} : QSet<QString>{});
  // A preload of the picture now on screen goes on: its request is about
  // to come, and takes it up.
  // The conversion of the picture left becomes a preload: stopped here
  // unless it is still a neighbour.
  QSet<QString> wantedConversions(m_planned.cbegin(), m_planned.cend());
  if (current) {
    wantedConversions.insert(*current);
    m_converter.setPictureOnScreen(*current);
  }
  m_converter.withdrawPreloadsExcept(wantedConversions);

  // The keep-set: what was shown, what is shown, what comes next.
  m_keep.clear();
  for (const std::optional<QString> &path : {previous, current})
    if (path)
      if (const auto decoded = decodedPath(*path))
        m_keep.insert(*decoded);
  for (const QString &path : std::as_const(m_planned))
    if (const auto decoded = decodedPath(path))
      m_keep.insert(*decoded);
  m_loader.trimTo(DecodeKind::FullSize, m_keep);
  m_loader.dropFullResolutionExcept(shown.value_or(QString()));

  if (current)
    follow(step, *current);
}

void Preloader::keepConverted(const QString &path, const QString &converted)
{
  m_converted.insert(path, converted);
  if (m_keep.contains(converted))
    return;
  m_keep.insert(converted); // its decodes are kept from now on
  m_loader.trimTo(DecodeKind::FullSize, m_keep);
}

QFuture<void> Preloader::follow(quint64 step, QString current)
{
  const QPointer<Preloader> self(this);
  std::optional<QString> decoded;
  try {
    decoded = co_await m_converter.displayPath(current, ConversionPriority::Current);
  } catch (...) {
    decoded = std::nullopt; // the image shows its failure state; neighbours still come
  }
  if (!self || step != m_step)
    co_return;
  if (decoded) {
    if (*decoded != current)
      keepConverted(current, *decoded);
    // Asked once the steps pause: while a key is held the image area asks
    // for smaller pictures in passing, and this request would only take a
    // core from them to be stopped at the next step.
    auto pause = std::make_shared<QPromise<void>>();
    pause->start();
    QTimer::singleShot(m_settle, qApp, [pause] { pause->finish(); }); // fires even after this object is gone
    co_await pause->future();
    if (!self || step != m_step)
      co_return;
    // The image area asks for the same picture: one decode serves both, and
    // its request (the current picture's class) moves this one up.
    co_await m_loader.load(*decoded, displaySize(), JobClass::Neighbour);
    if (!self || step != m_step)
      co_return;
  }
  QTimer::singleShot(m_settle, this, [this, step] { requestNeighbours(step); });
}

void Preloader::requestNeighbours(quint64 step)
{
  if (step != m_step)
    return; // stepped again meanwhile
  for (const QString &path : std::as_const(m_planned)) {
    if (needsConversion(path))
      preloadConverted(step, path);
    else
      m_loader.load(path, displaySize(), JobClass::Neighbour); // kept in the loader's cache
  }
  Q_EMIT neighboursRequested(m_planned);
}

QFuture<void> Preloader::preloadConverted(quint64 step, QString path)
{
  const QPointer<Preloader> self(this);
  std::optional<QString> decoded;
  try {
    decoded = co_await m_converter.displayPath(path, ConversionPriority::Preload);
  } catch (...) {
    co_return; // shown as a failure only if the user steps onto it
  }
  if (!self || !decoded)
    co_return;
  m_converted.insert(path, *decoded);
  // Still wanted after a step when it is still a neighbour.
  if (step != m_step && !m_planned.contains(path))
    co_return;
  keepConverted(path, *decoded);
  m_loader.load(*decoded, displaySize(), JobClass::Neighbour);
}
