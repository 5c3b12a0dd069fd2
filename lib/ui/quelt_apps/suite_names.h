#pragma once
// The display names of the maker's suite (services/suite/suite_catalogue.h),
// looked up by program id, for the update check.

#include <QString>

#include <optional>

/// The program's name in the interface's language, or none for an unknown id.
std::optional<QString> suiteAppName(const QString &appId, bool english);
