#pragma once
// The platform's part of the test entry (isolated_test_main.h): where the
// private folders live and which environment variables point at them.

#include <QString>
#include <QStringList>

namespace testenv {

/// Creates a fresh, empty folder of this process alone; empty on failure.
QString makePrivateRoot();

/// The folders made inside the root before the environment points at them.
QStringList privateFolderNames();

/// Points the platform's user-folder variables at the folders inside root.
void pointEnvironmentAt(const QString &root);

} // namespace testenv
