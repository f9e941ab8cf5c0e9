# SPDX-License-Identifier: MIT
#
# Debian packages of a cross build: the target's architecture, not the build
# machine's, and a fixed list of dependencies.
#
# dpkg-shlibdeps cannot compute them here: the target's C and C++ runtime come
# from Debian's cross compiler packages (libc6-arm64-cross and the like, under
# /usr/<triplet>), whose shlibs files name the packages with an architecture
# qualifier (libc6:arm64) or as the cross packages themselves, neither of
# which belongs in a package for the target; the target's own packages are
# only known to dpkg once its architecture is added, which every apt-get
# update then pays for. The programs and the library need the C library, the
# C++ library and the compiler's support library of the release they are
# built on (GCC 12 and glibc 2.36, Debian 12); CI checks that the files in the
# packages need no other library.
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(FATAL_ERROR "a cross build's packages need the target's multiarch triplet")
endif()
find_program(ZOLT_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
execute_process(
    COMMAND ${ZOLT_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE zolt_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zolt_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(ZOLT_CROSS_RUNTIME_DEPENDS "libc6 (>= 2.36), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ZOLT_CROSS_RUNTIME_DEPENDS}")
