# SPDX-License-Identifier: MIT
# The API reference, built by Doxygen from include/zolt.h (docs/api/): HTML,
# installed with the development files as the libraries in Debian ship theirs,
# and manual pages in section 3, one per function, type and value, each a link
# to zolt.h(3). Any Doxygen warning (an undocumented function, parameter or
# value among them) fails the build.
find_package(Doxygen REQUIRED)
set(ZOLT_API_REFERENCE_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(docs/api/Doxyfile.in ${ZOLT_API_REFERENCE_DIR}/Doxyfile @ONLY)
set(zolt_reference_stamp ${ZOLT_API_REFERENCE_DIR}/reference.stamp)
add_custom_command(
    OUTPUT ${zolt_reference_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZOLT_API_REFERENCE_DIR}/html ${ZOLT_API_REFERENCE_DIR}/man
    COMMAND Doxygen::doxygen ${ZOLT_API_REFERENCE_DIR}/Doxyfile
    COMMAND ${PROJECT_SOURCE_DIR}/docs/api/pack-manual-pages ${ZOLT_API_REFERENCE_DIR}/man/man3
    COMMAND ${CMAKE_COMMAND} -E touch ${zolt_reference_stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/include/zolt.h ${PROJECT_SOURCE_DIR}/docs/api/index.md
            ${PROJECT_SOURCE_DIR}/docs/api/pack-manual-pages
            ${ZOLT_API_REFERENCE_DIR}/Doxyfile
    COMMENT "API reference (Doxygen)" VERBATIM)
add_custom_target(zolt-api-reference ALL DEPENDS ${zolt_reference_stamp})
install(DIRECTORY ${ZOLT_API_REFERENCE_DIR}/html/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libzolt-dev/html COMPONENT development)
install(DIRECTORY ${ZOLT_API_REFERENCE_DIR}/man/man3/
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
# Registered with doc-base, so that documentation browsers list it.
install(FILES packaging/debian/libzolt-dev.doc-base
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc-base RENAME libzolt-dev
        COMPONENT development)
