# make deb: a Debian package of what make install lays out, under /usr (CPack's DEB generator).
# Its dependencies come from the binaries (dpkg-shlibdeps), the binaries are stripped, and the
# files Debian asks of every package (copyright, changelog, compressed manual pages) are added
# to the staging tree by packaging/deb/stage.cmake before it is packed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidora-plugins)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Vidora plug-ins developers <vidora-plugins@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FM radio and window grab plug-ins for the Vidora TV viewer")
# The extended description, below the summary; lines within 80 columns.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "fmbridge turns a TV card's tuner into an FM radio that a remote controller"
  "tunes through a named pipe; snapview copies the screen under the viewer's"
  "window. vidora-host loads them on a simulated card, a real I2C adapter or a"
  "V4L2 radio, and fmremote tunes the radio from the command line, an"
  "interactive radio, the desktop's media keys (MPRIS) or an infrared remote"
  "(LIRC).")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/deb)
set(CPACK_DEB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/deb)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb/stage.cmake)
include(CPack)
