# SPDX-License-Identifier: MIT
# Fails unless the export table of the DLL LIBRARY holds exactly the eight
# exported functions under their plain names, each at its fixed ordinal (1 to
# 8) and no other entry, and the DLL needs no DLL of the compiler's runtime
# (libstdc++, libgcc, winpthread) that a user's machine would lack.
#     cmake [-DOBJDUMP=objdump] -DLIBRARY=zolt.dll -P check_dll_exports.cmake
if(NOT OBJDUMP)
    find_program(OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/dll_export_table.cmake)
zolt_read_dll_exports(${OBJDUMP} ${LIBRARY} found addresses needed)

include(${CMAKE_CURRENT_LIST_DIR}/expected_exports.cmake)
set(expected "")
set(ordinal 0)
foreach(name IN LISTS zolt_expected_exports)
    math(EXPR ordinal "${ordinal} + 1")
    list(APPEND expected "${ordinal}:${name}")
endforeach()
if(NOT found STREQUAL expected OR NOT addresses STREQUAL "1;2;3;4;5;6;7;8")
    message(FATAL_ERROR "${LIBRARY} exports (ordinal:name): ${found}\n"
                        "functions at ordinals: ${addresses}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${found}")
foreach(dll IN LISTS needed)
    if(dll MATCHES "^lib")
        message(FATAL_ERROR "${LIBRARY} needs ${dll}; needed: ${needed}")
    endif()
endforeach()
message(STATUS "needs: ${needed}")
