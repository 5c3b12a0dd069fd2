# Libraries the application logic links besides Qt (Debian 12 package in brackets).
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg) # libturbojpeg0-dev
pkg_check_modules(GIFLIB REQUIRED IMPORTED_TARGET libgif)          # libgif-dev
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux libwebpmux) # libwebp-dev
target_link_libraries(app_core PUBLIC PkgConfig::TURBOJPEG PkgConfig::GIFLIB PkgConfig::WEBP)
# libjpeg's own interface, for the JPEG road (services/decode/jpeg_rows.cpp).
# On Windows the static libturbojpeg carries it; on Linux it is libjpeg's
# (the library Qt's JPEG reader loads too).
if(NOT WIN32)
  pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg) # libjpeg62-turbo-dev
  target_link_libraries(app_core PUBLIC PkgConfig::LIBJPEG)
endif()
# exiv2: no source of lib/ includes it; the Windows toolchain
# (scripts/windows_toolchain.sh) does not build it.
if(NOT WIN32)
  # The quick PNG road's inflate (services/decode/zlib_inflate_linux.cpp);
  # on Windows Qt's reader reads every PNG.
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib) # zlib1g-dev
  target_link_libraries(app_core PUBLIC PkgConfig::ZLIB)
  # Its checksums, several times quicker where libdeflate is (libdeflate-dev);
  # zlib's otherwise.
  pkg_check_modules(LIBDEFLATE IMPORTED_TARGET libdeflate)
  if(LIBDEFLATE_FOUND)
    target_link_libraries(app_core PUBLIC PkgConfig::LIBDEFLATE)
    target_compile_definitions(app_core PRIVATE QZ_HAVE_LIBDEFLATE=1)
  endif()
  # The inflate itself about twice as quick where ISA-L is (libisal-dev);
  # zlib's otherwise.
  pkg_check_modules(LIBISAL IMPORTED_TARGET libisal)
  if(LIBISAL_FOUND)
    target_link_libraries(app_core PUBLIC PkgConfig::LIBISAL)
    target_compile_definitions(app_core PRIVATE QZ_HAVE_ISAL=1)
  endif()
  pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)          # libexiv2-dev
  target_link_libraries(app_core PUBLIC PkgConfig::EXIV2)
endif()
