#pragma once
// The display names of the maker's suite, looked up by program id. It holds
// this program only until the suite catalogue joins this folder.

#include <QString>

#include <optional>

/// The program's name in the interface's language, or none for an unknown id.
std::optional<QString> suiteAppName(const QString &appId, bool english);
