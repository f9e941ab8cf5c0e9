# SPDX-License-Identifier: MIT
# The library's whole export table: the eight ZOLT_ functions. Included by the
# checks of the shared library's and the DLL's exports.
function(zolt_check_exports library found)
    list(SORT found)
    set(expected ZOLT_CloseInterface ZOLT_GetAllData ZOLT_GetData ZOLT_LineReset
                 ZOLT_OpenInterface ZOLT_PutData ZOLT_ScanInterface ZOLT_Standby)
    if(NOT found STREQUAL expected)
        message(FATAL_ERROR "${library} exports: ${found}\nexpected: ${expected}")
    endif()
    message(STATUS "exports: ${found}")
endfunction()
