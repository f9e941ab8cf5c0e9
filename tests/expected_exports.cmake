# SPDX-License-Identifier: MIT
# The library's whole export table: the eight ZOLT_ functions, in the order of
# their ordinals (1 to 8) in zolt.dll. Included by the checks of the shared
# library's and the DLL's exports.
set(zolt_expected_exports
    ZOLT_ScanInterface ZOLT_OpenInterface ZOLT_CloseInterface ZOLT_LineReset
    ZOLT_Standby ZOLT_GetAllData ZOLT_GetData ZOLT_PutData)

# Fails unless found names exactly the expected exports, in any order.
function(zolt_check_exports library found)
    list(SORT found)
    set(expected ${zolt_expected_exports})
    list(SORT expected)
    if(NOT found STREQUAL expected)
        message(FATAL_ERROR "${library} exports: ${found}\nexpected: ${expected}")
    endif()
    message(STATUS "exports: ${found}")
endfunction()
