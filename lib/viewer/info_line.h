#pragma once
// The viewer's information line and its two formatters, as plain functions
// of values: name, pixel size, file length, date and position.

#include <QDateTime>
#include <QSize>
#include <QString>

#include <optional>

class ViewerPageState;

/// What the information line tells about the current image.
struct InfoFacts
{
  QString path; ///< the current image; empty when there is none
  std::optional<QSize> dims;
  qint64 bytes = 0;
  std::optional<QDateTime> modified;
  qint64 index = 0;
  qint64 count = 0;
  bool factsKnown = true; ///< bytes and modified have been read (else neither shows)
};

/// Up to 1,048,576 bytes: whole kilobytes ("1024 Ko"); above: megabytes with
/// one decimal and a full stop in both languages ("1.0 Mo"); halves round up.
QString sizeText(qint64 bytes, bool french);

/// dd/mm/yyyy in local time, the year unpadded; the same in both languages.
QString dateText(const QDateTime &moment);

/// The information line in two pieces: the file name (isolated and with its
/// controls made visible, see shown_name.h) and the rest, from the first
/// separator on, so that a long name can be cut without cutting the rest.
struct InfoLineParts
{
  QString name;
  QString rest;
};
InfoLineParts infoLineParts(const InfoFacts &facts, bool french);

/// name · W × H px · size · date · position; each part only when known,
/// and empty without a current image. The two pieces of infoLineParts.
QString infoLine(const InfoFacts &facts, bool french);

/// The facts of the state's current image.
InfoFacts infoFacts(const ViewerPageState &state);
