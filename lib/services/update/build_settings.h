#pragma once
// The update check's build settings: the server this build asks (empty: no
// check) and the program's version, generated into the build folder by
// cmake/update_check.cmake.

#include "services/update/update_build_settings.h"
