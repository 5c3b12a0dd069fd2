#pragma once

#include <QStringList>

/// The command-line arguments after the program's path, as text. An argument
/// that is not valid UTF-8 becomes an empty string; empty ones stay empty.
QStringList argumentsFromArgv(int argc, const char *const *argv);
