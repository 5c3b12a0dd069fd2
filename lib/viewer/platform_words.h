#pragma once
// The viewer's texts that name a thing of the desktop: Windows has Explorer
// and a Recycle Bin, a Linux desktop a file manager's folder view and a
// Trash. Each function gives the whole text in the language of `settings`;
// the platform's file (platform_words_linux.cpp / _windows.cpp) chooses the
// words.

#include <QString>

class Settings;

/// The More menu's entry that shows the file in its folder.
QString showInFolderLabel(const Settings &settings);
/// The More menu's entry that deletes the file, with its key.
QString moveToTrashLabel(const Settings &settings);
/// The title of the question asked before deleting.
QString trashQuestionTitle(const Settings &settings);
/// The question's button that deletes.
QString trashConfirmLabel(const Settings &settings);
/// The message once the file is in the trash.
QString movedToTrashMessage(const Settings &settings);
