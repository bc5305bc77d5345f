# cpack -G DEB: one Debian package of everything `cmake --install` lays out, below /usr.
# dpkg-shlibdeps reads the programs' and libraries' needs from their ELF files, so the
# dependencies follow what is linked.
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VENDOR "Kestrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UPS monitoring console, tray icon and client library")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kestrel watches a UPS server that speaks the WREN protocol: the console kestrel shows its "
    "status, readings and events, traywatch shows its state in the system tray (kickoff starts "
    "it), appsaver saves the open documents of the desktop's applications, libwren32 gives "
    "other programs the client, and libportprobe probes a serial port for a UPS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrel developers <kestrel@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
# Our own libraries come in the same package: dpkg-shlibdeps finds them in the staging tree.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The console opens its help page with xdg-open when there is one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
