# SPDX-License-Identifier: MIT
# Installing zolt: the header, the versioned shared library, a pkg-config file,
# a CMake package giving zolt::zolt, and the programs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zolt EXPORT zoltTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/zolt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(program zolt-board zoltctl zolt-usbip-attach)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# From lib/pkgconfig (or lib/<arch>/pkgconfig) back up to the prefix.
file(RELATIVE_PATH ZOLT_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/zolt.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zolt.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zolt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(ZOLT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zolt)
install(EXPORT zoltTargets NAMESPACE zolt:: DESTINATION ${ZOLT_CMAKE_DIR})
configure_package_config_file(cmake/zoltConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/zoltConfig.cmake
                              INSTALL_DESTINATION ${ZOLT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zoltConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zoltConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zoltConfigVersion.cmake
        DESTINATION ${ZOLT_CMAKE_DIR})

# The board's udev rule, with the library: access, ModemManager kept away, the
# bridge's latency timer at 1 ms. lib/udev/rules.d, not the multiarch library
# directory: under the /usr prefix that is where udev reads packaged rules.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES packaging/udev/70-zolt.rules DESTINATION lib/udev/rules.d COMPONENT library)
endif()
