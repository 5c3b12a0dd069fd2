#pragma once
// The maker's suite: eight small Windows programs offered in the Microsoft
// Store, shown in this order by the catalogue page. The fifth is this viewer.

#include <QList>
#include <QString>

/// One program of the suite.
struct QueltApp
{
  QString id; ///< short lower-case key; names its icon "assets/apps/<id>.png"
  QString nameFr;
  QString nameEn;
  QString productId; ///< Microsoft Store product id; empty when there is none
  QString blurbFr;
  QString blurbEn;

  QString name(bool english) const { return english ? nameEn : nameFr; }
  QString blurb(bool english) const { return english ? blurbEn : blurbFr; }
};

/// The eight programs, in display order.
const QList<QueltApp> &suiteCatalogue();

/// The entry with this id, or nullptr.
const QueltApp *findSuiteApp(const QString &id);

/// What a catalogue card offers for an entry, the first rule that applies.
enum class SuiteAction {
  Installed,  ///< the entry is the program showing the page
  Download,   ///< it has a Store product id
  ComingSoon, ///< neither
};

SuiteAction suiteActionFor(const QueltApp &app, const QString &ownAppId);
