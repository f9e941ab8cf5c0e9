# SPDX-License-Identifier: MIT
# Debian packages, one for each install component (cmake/install.cmake):
#   libzolt1     the shared library             (component library)
#   libzolt-dev  header, .so link, pkg-config   (component development)
#                file, CMake package
#   zolt-tools   zoltctl, zolt-board,           (component tools)
#                zolt-usbip-attach and their
#                manual pages
# Built from the package preset, which installs under /usr with the
# multiarch library directory: (cd build/package && cpack).
set(ZOLT_PACKAGE_MAINTAINER_NAME "The zolt developers"
    CACHE STRING "Maintainer of the Debian packages: name")
set(ZOLT_PACKAGE_MAINTAINER_EMAIL "zolt-maintainers@example.org"
    CACHE STRING "Maintainer of the Debian packages: mail address")
set(ZOLT_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages")

set(ZOLT_PACKAGE_MAINTAINER "${ZOLT_PACKAGE_MAINTAINER_NAME} <${ZOLT_PACKAGE_MAINTAINER_EMAIL}>")
set(ZOLT_DEB_VERSION "${PROJECT_VERSION}-${ZOLT_PACKAGE_REVISION}")
set(ZOLT_LIBRARY_PACKAGE libzolt${PROJECT_VERSION_MAJOR})
set(ZOLT_PACKAGING_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# Every package carries the copyright file and the changelog in its doc
# directory, the changelog compressed as Debian wants it (no name, no time).
configure_file(packaging/debian/changelog.in ${ZOLT_PACKAGING_DIR}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nc ${ZOLT_PACKAGING_DIR}/changelog.Debian
                OUTPUT_FILE ${ZOLT_PACKAGING_DIR}/changelog.Debian.gz RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip failed on ${ZOLT_PACKAGING_DIR}/changelog.Debian")
endif()
set(zolt_component_packages library ${ZOLT_LIBRARY_PACKAGE} development libzolt-dev tools zolt-tools)
while(zolt_component_packages)
    list(POP_FRONT zolt_component_packages component package)
    install(FILES packaging/debian/copyright ${ZOLT_PACKAGING_DIR}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    # These packages are built by the project, not uploaded to Debian: their
    # first changelog entry has no bug of Debian's to close.
    file(WRITE ${ZOLT_PACKAGING_DIR}/overrides/${package}
         "# Built by the zolt project, not uploaded to Debian: no ITP bug to close.\n"
         "${package}: initial-upload-closes-no-bugs\n")
    install(FILES ${ZOLT_PACKAGING_DIR}/overrides/${package}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endwhile()

# The library package's control files: shlibs and symbols for the packages
# built against it, and the ldconfig trigger.
foreach(control shlibs symbols)
    configure_file(packaging/debian/${control}.in ${ZOLT_PACKAGING_DIR}/library/${control} @ONLY)
endforeach()
configure_file(packaging/debian/triggers ${ZOLT_PACKAGING_DIR}/library/triggers COPYONLY)
set(ZOLT_LIBRARY_FILE "$<TARGET_FILE:zolt>")
configure_file(packaging/debian/library_depends.cmake.in
               ${ZOLT_PACKAGING_DIR}/library_depends.cmake.in @ONLY)
file(GENERATE OUTPUT ${ZOLT_PACKAGING_DIR}/library_depends.cmake
     INPUT ${ZOLT_PACKAGING_DIR}/library_depends.cmake.in)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zolt)
set(CPACK_PACKAGE_VENDOR "The zolt developers")
set(CPACK_PACKAGE_CONTACT "${ZOLT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${ZOLT_PACKAGING_DIR}/library_depends.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL library development tools)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${ZOLT_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_SOURCE zolt)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOLT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${ZOLT_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${ZOLT_PACKAGING_DIR}/library/shlibs ${ZOLT_PACKAGING_DIR}/library/symbols
    ${ZOLT_PACKAGING_DIR}/library/triggers)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"host library for the Vorlund cash device interface board
zolt drives the Vorlund cash device interface board, a USB board with two
units for bill and coin mechanisms behind a USB-serial bridge (4800 baud,
8E1). Host programs (kiosk, vending or cash-desk applications) count the
attached boards, open one, and run its commands: line reset, standby, data
requests and checked data records.

Each command is one exchange of the board's checksummed link protocol, with
acknowledgements judged by majority, three attempts and fixed deadlines. The
library keeps no files, reads no configuration, starts no threads and prints
nothing; every failure is a result code.

This package holds the shared library, which reaches the board through the
Linux kernel's USB serial driver.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzolt-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${ZOLT_LIBRARY_PACKAGE} (= ${ZOLT_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"development files for the zolt cash device board library
zolt drives the Vorlund cash device interface board, a USB board with two
units for bill and coin mechanisms behind a USB-serial bridge, through eight
plain C functions.

This package holds what building a host program needs: the header zolt.h,
the link to the shared library, a pkg-config file (zolt) and a CMake package
(find_package(zolt), target zolt::zolt).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zolt-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the library here while no package of it is installed;
# the dependency on it is stated below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${ZOLT_LIBRARY_PACKAGE} (= ${ZOLT_DEB_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"command line and board emulator for the zolt cash device board library
zolt drives the Vorlund cash device interface board, a USB board with two
units for bill and coin mechanisms behind a USB-serial bridge.

This package holds three programs:
 - zoltctl runs one library call on a board and prints its result by name,
   the reply data in hex and, on request, the bytes on the line;
 - zolt-board plays the board on a pseudo-terminal or a serial device, with
   scripted statuses, data and faults, and prints a decoded trace of every
   frame; in USB mode it is an emulated USB device, also served over USB/IP;
 - zolt-usbip-attach attaches a board served over USB/IP to this machine
   through the kernel's vhci_hcd virtual host controller.")

include(${CMAKE_CURRENT_LIST_DIR}/package-cross.cmake)
include(CPack)
