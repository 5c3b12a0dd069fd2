# The installed layout (prefix /usr, /usr/local or any other, with or
# without DESTDIR):
#   bin/quelt-zalb                      relative link to the program
#   lib/quelt-zalb/quelt_zalb           the program
#   lib/quelt-zalb/quelt_zalb_worker    the converter it starts
#   lib/quelt-zalb/heif/heif-dec        runs the system's heif-convert
#   share/applications, share/metainfo, share/icons/hicolor, man page, docs
# The program finds its helpers beside its own resolved path, so the private
# folder works wherever it lands; nothing in it names the build tree.
include(GNUInstallDirs)

set(QZ_APP_ID fr.quelt.zalb)
set(QZ_INSTALL_PRIVATEDIR "lib/quelt-zalb" CACHE STRING
  "Folder, under the prefix, that holds the program and its helpers")
set(QZ_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QZ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quelt-zalb)

install(TARGETS quelt_zalb RUNTIME DESTINATION ${QZ_INSTALL_PRIVATEDIR})
if(TARGET quelt_zalb_worker)
  install(TARGETS quelt_zalb_worker RUNTIME DESTINATION ${QZ_INSTALL_PRIVATEDIR})
endif()

# heif-dec: a two-line script rather than a link, so that it reaches the
# system's decoder from any prefix and from a copy staged under DESTDIR.
if(QZ_HEIF_CONVERT)
  configure_file(${QZ_PACKAGING_DIR}/heif-dec.in ${CMAKE_BINARY_DIR}/packaging/heif-dec @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/heif-dec
    DESTINATION ${QZ_INSTALL_PRIVATEDIR}/heif)
endif()

# The command: a relative link, so the installed tree can move as a whole.
file(RELATIVE_PATH QZ_COMMAND_TARGET
  /${CMAKE_INSTALL_BINDIR} /${QZ_INSTALL_PRIVATEDIR}/quelt_zalb)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quelt-zalb\")
  message(STATUS \"Installing: \${link} -> ${QZ_COMMAND_TARGET}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${QZ_COMMAND_TARGET}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
")

install(FILES ${QZ_PACKAGING_DIR}/${QZ_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QZ_PACKAGING_DIR}/${QZ_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${QZ_PACKAGING_DIR}/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Compressed the way Debian wants them (no name or time stamp inside).
function(qz_gzip source destination)
  execute_process(COMMAND gzip -9nc ${source}
    OUTPUT_FILE ${destination} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
qz_gzip(${QZ_PACKAGING_DIR}/quelt-zalb.1 ${CMAKE_BINARY_DIR}/packaging/quelt-zalb.1.gz)
qz_gzip(${QZ_PACKAGING_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${QZ_PACKAGING_DIR}/quelt-zalb.1 ${QZ_PACKAGING_DIR}/debian/changelog)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quelt-zalb.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QZ_PACKAGING_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  DESTINATION ${QZ_DOC_DIR})

# The installed copy, tried for real: staged under a temporary DESTDIR, run
# on a virtual display, its files validated. Not in the sanitizer build,
# whose programs carry their source paths and are not what gets installed.
if(NOT QZ_SANITIZE)
  add_test(NAME installed_copy
    COMMAND bash ${QZ_PACKAGING_DIR}/test_install.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(installed_copy PROPERTIES TIMEOUT 300 RUN_SERIAL ON)
endif()
