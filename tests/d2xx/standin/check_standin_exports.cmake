# SPDX-License-Identifier: MIT
#
# Fails unless the stand-in driver DLL LIBRARY exports every function of its
# .def file DEF under the plain name at the ordinal given there, as the
# driver does, and no name with a __stdcall decoration (FT_Open@8).
#     cmake -DOBJDUMP=objdump -DLIBRARY=ftd2xx.dll -DDEF=ftd2xx.def -P check_standin_exports.cmake
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../dll_export_table.cmake)
zolt_read_dll_exports(${OBJDUMP} ${LIBRARY} found ordinals needed)
file(STRINGS ${DEF} entries REGEX "^[ \t]+[A-Za-z_0-9]+ @[0-9]+")
foreach(entry IN LISTS entries)
    string(REGEX MATCH "([A-Za-z_0-9]+) @([0-9]+)" ignored "${entry}")
    set(wanted "${CMAKE_MATCH_2}:${CMAKE_MATCH_1}")
    if(NOT wanted IN_LIST found)
        message(FATAL_ERROR "${LIBRARY} lacks ${wanted} (ordinal:name); it exports: ${found}")
    endif()
endforeach()
foreach(export IN LISTS found)
    if(export MATCHES "^[0-9]+:[A-Za-z_][A-Za-z_0-9]*@[0-9]+$")
        message(FATAL_ERROR "${LIBRARY} exports the decorated name ${export}")
    endif()
endforeach()
list(LENGTH entries count)
message(STATUS "${LIBRARY}: the ${count} functions of ${DEF} at their ordinals, no decorated name")
