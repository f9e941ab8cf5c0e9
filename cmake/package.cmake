# SPDX-License-Identifier: MIT
# A Debian package of everything that is installed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zolt)
set(CPACK_PACKAGE_VENDOR "zolt developers")
set(CPACK_PACKAGE_CONTACT "zolt developers <zolt@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Host library, emulator and CLI for the Vorlund cash device interface board")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
