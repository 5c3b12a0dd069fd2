// The chooser "Open with" shows on Linux; kept on every platform so that the
// interface can install it without asking which one it runs on.

#include "services/shell/desktop_applications.h"

namespace {

ApplicationChooser &chooserSlot()
{
  static ApplicationChooser chooser;
  return chooser;
}

} // namespace

void setApplicationChooser(ApplicationChooser chooser) { chooserSlot() = std::move(chooser); }

const ApplicationChooser &applicationChooser() { return chooserSlot(); }
