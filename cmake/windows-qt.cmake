# Cross build of the whole Windows program with Debian's mingw-w64 (posix
# threads) against the prefix made by scripts/windows_toolchain.sh: static
# Qt for Windows and the libraries lib/ links, all static, so quelt_zalb.exe
# imports only system DLLs. Host tools (moc, rcc, uic) are the machine's own
# Qt 6.4.2. Tests and programs built with it run through Wine.
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/windows-qt.cmake -DQZ_WINDOWS_TOOLCHAIN=<prefix>
#
# The prefix may also come from the environment variable QZ_WINDOWS_TOOLCHAIN.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)

if(NOT QZ_WINDOWS_TOOLCHAIN)
  if(DEFINED ENV{QZ_WINDOWS_TOOLCHAIN} AND NOT "$ENV{QZ_WINDOWS_TOOLCHAIN}" STREQUAL "")
    set(QZ_WINDOWS_TOOLCHAIN "$ENV{QZ_WINDOWS_TOOLCHAIN}")
  else()
    set(QZ_WINDOWS_TOOLCHAIN /var/cache/quelt-zalb/windows-toolchain)
  endif()
endif()
if(NOT EXISTS "${QZ_WINDOWS_TOOLCHAIN}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR "No Qt for Windows in '${QZ_WINDOWS_TOOLCHAIN}': run scripts/windows_toolchain.sh")
endif()
# try_compile projects read the toolchain file again, without the cache.
set(ENV{QZ_WINDOWS_TOOLCHAIN} "${QZ_WINDOWS_TOOLCHAIN}")
set(QZ_WINDOWS_TOOLCHAIN "${QZ_WINDOWS_TOOLCHAIN}" CACHE PATH "Prefix made by scripts/windows_toolchain.sh")

list(APPEND CMAKE_FIND_ROOT_PATH "${QZ_WINDOWS_TOOLCHAIN}")
list(APPEND CMAKE_PREFIX_PATH "${QZ_WINDOWS_TOOLCHAIN}")
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for Windows uses the machine's own Qt tools.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# pkg-config finds only the prefix's libraries (and their paths inside it).
set(ENV{PKG_CONFIG_LIBDIR} "${QZ_WINDOWS_TOOLCHAIN}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The .pc files name the folder they were installed in; this makes them
# follow the prefix when it is moved.
set(PKG_CONFIG_ARGN --define-prefix)
