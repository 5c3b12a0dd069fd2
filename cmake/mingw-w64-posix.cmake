# Cross build for 64-bit Windows with Debian's mingw-w64, the posix thread
# model (the win32 one has no std::mutex or std::thread in GCC 12), linked
# statically so the executables need only system DLLs. Used by the Wine
# tests of the plain Win32 code (tests/wine); pass it as an absolute path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

add_compile_definitions(WINVER=0x0A00 _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QZ_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QZ_WINE})
