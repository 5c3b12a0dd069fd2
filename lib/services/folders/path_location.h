#pragma once
// Whether two path strings name the same location, by the rules of a file
// system's path syntax (no disk access).

#include <QString>

enum class PathRules {
  /// Letters compared without regard to case, '\' and '/' equivalent,
  /// "." and ".." segments resolved.
  Windows,
  /// Case-sensitive, '/' only, "." and ".." segments resolved.
  Posix,
};

/// The rules of the platform the program runs on.
PathRules platformPathRules();

/// The form under which two paths compare equal under the given rules.
QString pathLocationKey(const QString &path, PathRules rules);

/// True when both paths name the same location under the given rules.
bool samePathLocation(const QString &a, const QString &b, PathRules rules = platformPathRules());
