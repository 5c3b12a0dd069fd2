# The Debian package, made by CPack from the install rules (scripts/package.sh).
# Library dependencies come from the binaries (dpkg-shlibdeps); the rest are
# what the program starts or loads at run time and no linker sees.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelt-zalb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR QUELT)
set(CPACK_PACKAGE_CONTACT "QUELT <packages@quelt.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# heif-convert (the HEIF decoder behind heif/heif-dec) and Qt's TIFF reader
# (a plug-in the converter loads).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libheif-examples, qt6-image-formats-plugins")
# heif-thumbnailer makes the strip's HEIF thumbnails from the files' own
# small pictures; without it each thumbnail is a full conversion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, heif-thumbnailer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast image viewer for photos and their folders")
# CPack indents the extended description as Debian's control format wants.
set(CPACK_PACKAGE_DESCRIPTION "QUELT ZALB opens a photo and steps through its whole folder, in name order
or by date. It zooms, rotates and saves the rotation into the file, runs a
slideshow and shows full screen, in French or English, with dark and light
themes. HEIC, AVIF, TIFF, JPEG XR and camera raw files are converted once
into a cache of PNG files in the user's own cache folder.")
# Packaged folders and files get the usual modes whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
