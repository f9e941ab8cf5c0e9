# SPDX-License-Identifier: MIT
#
# The library's sources (src/, include/) are what ships in libzolt: none of
# them may include the board's side (board/) or what plays boards
# (emulation/). Run with -DSOURCE_DIR=<the project's top directory>.
file(GLOB_RECURSE sources
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.c
     ${SOURCE_DIR}/include/*.h)
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](board|emulation)/")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(APPEND offenders "  ${name}: ${line}\n")
    endforeach()
endforeach()
if(offenders)
    message(FATAL_ERROR "The library includes the board's side:\n${offenders}")
endif()
