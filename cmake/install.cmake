# SPDX-License-Identifier: MIT
# Installing zolt, in three components that become the Debian packages:
#   library      the shared library (libzolt1)
#   development  the header, the .so link, a pkg-config file and a CMake
#                package giving zolt::zolt (libzolt-dev)
#   tools        the programs, zoltctl's private library and the manual
#                pages (zolt-tools)
# Everything installed names one of them: stage 70 fails on a file without.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zolt EXPORT zoltTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zolt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The programs and their manual pages, compressed as Debian keeps them (gzip
# at its best, without name or time, so that each build gives the same bytes).
foreach(program zolt-board zoltctl zolt-usbip-attach)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
        set(page ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1)
        set(packed ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz)
        add_custom_command(OUTPUT ${packed}
                           COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                           COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${page} ${packed}
                           DEPENDS ${page} VERBATIM)
        add_custom_target(${program}-manual ALL DEPENDS ${packed})
        install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    endif()
endforeach()

# zoltctl's private build of the library, for --port and --trace.
if(TARGET zolt-tools-private)
    install(TARGETS zolt-tools-private LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zolt
            COMPONENT tools)
endif()

# From lib/pkgconfig (or lib/<arch>/pkgconfig) back up to the prefix.
file(RELATIVE_PATH ZOLT_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/zolt.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zolt.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zolt.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(ZOLT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zolt)
install(EXPORT zoltTargets NAMESPACE zolt:: DESTINATION ${ZOLT_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(cmake/zoltConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/zoltConfig.cmake
                              INSTALL_DESTINATION ${ZOLT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zoltConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zoltConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zoltConfigVersion.cmake
        DESTINATION ${ZOLT_CMAKE_DIR} COMPONENT development)

# The board's udev rule, with the library: access, ModemManager kept away, the
# bridge's latency timer at 1 ms. lib/udev/rules.d, not the multiarch library
# directory: under the /usr prefix that is where udev reads packaged rules.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES packaging/udev/70-zolt.rules DESTINATION lib/udev/rules.d COMPONENT library)
endif()
