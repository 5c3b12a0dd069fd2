// On Windows QFileDialog is the system's own dialog: nothing to add.

#include "ui/platform/desktop_file_chooser.h"

PathAnswer openDesktopFileChooser(const FileChooserRequest &, const std::function<PathAnswer()> &ownDialog)
{
  return ownDialog();
}
