# The update check's build settings, included by lib/CMakeLists.txt after
# app_core is defined.
#
# QZ_UPDATE_SERVER: the HTTPS base address of the maker's download server,
# such as https://downloads.example.org. Empty (the default) builds a program
# that never checks: no host name is compiled in unless a release build sets
# its own, since a made-up one would hand every copy's prompt to whoever
# registers that name.
set(QZ_UPDATE_SERVER "" CACHE STRING "HTTPS base address of the update server (empty: no update check)")
if(QZ_UPDATE_SERVER AND NOT QZ_UPDATE_SERVER MATCHES "^https://[^/]+")
  message(FATAL_ERROR "QZ_UPDATE_SERVER must be an https:// address, not '${QZ_UPDATE_SERVER}'")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/update_build_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/services/update/update_build_settings.h @ONLY)
target_include_directories(app_core PUBLIC ${CMAKE_BINARY_DIR}/generated)

# On Windows the version resource and the executable's path are read by the
# plain Win32 functions of the host (they build without Qt and are tested
# under Wine).
if(WIN32)
  target_sources(app_core PRIVATE
    ${CMAKE_SOURCE_DIR}/host/win32/version_resource.cpp
    ${CMAKE_SOURCE_DIR}/host/win32/store_install.cpp)
  target_include_directories(app_core PRIVATE ${CMAKE_SOURCE_DIR}/host/win32)
  target_link_libraries(app_core PRIVATE version)
endif()
