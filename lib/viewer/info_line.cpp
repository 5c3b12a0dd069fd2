/*
 * Turns the viewer state into the information line in two steps: infoFacts takes a snapshot of
 * plain values, and infoLineParts formats it. The formatters depend only on their arguments, apart
 * from the local time zone used for dates.
 */
#include "viewer/info_line.h"

#include "viewer/shown_name.h"
#include "viewer/viewer_page_state.h"

#include <QFileInfo>

namespace {

const QString kSeparator = QStringLiteral("   \u00B7   ");
constexpr qint64 kKilo = 1024;
constexpr qint64 kMega = 1024 * 1024;

} // namespace

QString sizeText(qint64 bytes, bool french)
{
  // A negative length counts as 0.
  bytes = qMax<qint64>(0, bytes);
  // The limit itself stays in kilobytes: 1,048,576 bytes read 1024 KB, and one byte more reads 1.0
  // MB. Below it, 1,536 bytes round up to 2 KB.
  if (bytes <= kMega) {
    const qint64 kilos = (bytes + kKilo / 2) / kKilo; // halves upward
    return QString::number(kilos) + (french ? QStringLiteral(" Ko") : QStringLiteral(" KB"));
  }
  // Tenths of a megabyte, halves upward, in integers so no binary fraction
  // lands on the wrong side of a half. bytes * 10 fits: no file nears 2^59.
  const qint64 tenths = (bytes * 10 + kMega / 2) / kMega;
  // 1,572,864 bytes make 15 tenths, split here into 1 and 5 for "1.5 MB".
  return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10) +
         (french ? QStringLiteral(" Mo") : QStringLiteral(" MB"));
}

QString dateText(const QDateTime &moment)
{
  const QDate day = moment.toLocalTime().date();
  return QStringLiteral("%1/%2/%3")
      .arg(day.day(), 2, 10, QLatin1Char('0'))
      .arg(day.month(), 2, 10, QLatin1Char('0'))
      .arg(day.year());
}

InfoLineParts infoLineParts(const InfoFacts &facts, bool french)
{
  if (facts.path.isEmpty())
    return {};
  InfoLineParts parts;
  parts.name = isolatedFileName(QFileInfo(facts.path).fileName());
  QString &rest = parts.rest;
  // The rest starts with a separator, and each optional part adds its own after it, so skipping a
  // part never leaves two in a row.
  rest = kSeparator;
  if (facts.dims) {
    rest += QString::number(facts.dims->width()) + QStringLiteral(" \u00D7 ") +
            QString::number(facts.dims->height()) + QStringLiteral(" px") + kSeparator;
  }
  if (facts.factsKnown) {
    rest += sizeText(facts.bytes, french);
    if (facts.modified)
      rest += kSeparator + dateText(*facts.modified);
    rest += kSeparator;
  }
  // The index counts from 0, the shown position from 1.
  rest += QString::number(facts.index + 1) + QStringLiteral(" / ") + QString::number(facts.count);
  return parts;
}

QString infoLine(const InfoFacts &facts, bool french)
{
  const InfoLineParts parts = infoLineParts(facts, french);
  return parts.name + parts.rest;
}

InfoFacts infoFacts(const ViewerPageState &state)
{
  const std::optional<QString> current = state.current();
  if (!current)
    return {};
  // Positional: the values must follow the field order of InfoFacts.
  return {*current, state.dims(), state.bytes(), state.modified(), state.index(), state.files().size(),
          state.factsKnown()};
}
