# Installing on Linux and the Debian package. Included at the end of the
# top-level CMakeLists.txt, once every program target exists.
if(UNIX AND NOT APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()
