# SPDX-License-Identifier: MIT
#
# The Debian packages of a cross build (included by package.cmake): the
# target's architecture, not the build machine's, and the runtime
# dependencies as a fixed list.
#
# dpkg-shlibdeps cannot compute them here. The target's C and C++ runtime come
# from Debian's cross compiler packages (libc6-arm64-cross and the like, under
# /usr/<triplet>), whose shlibs files name the packages with an architecture
# qualifier (libc6:arm64) or as the cross packages themselves, neither of
# which belongs in a package for the target; the target's own packages would
# only be known to dpkg once its architecture is added, which every apt-get
# update then pays for. The library needs the C library alone; the programs
# also the C++ library and the compiler's support library. The versions are
# those of the release the packages are built on (glibc 2.36 and GCC 12,
# Debian 12). CI checks every ELF file of the packages against this list.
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

# Neither the library's dependencies read at packaging time nor CPack's own
# dpkg-shlibdeps run for the programs.
unset(CPACK_PROJECT_CONFIG_FILE)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS OFF)
set(zolt_c_runtime "libc6 (>= 2.36)")
set(zolt_cxx_runtime "libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${zolt_c_runtime}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "${zolt_c_runtime}, ${zolt_cxx_runtime}, ${CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS}")
