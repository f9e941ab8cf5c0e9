# SPDX-License-Identifier: MIT
# Fails unless the dynamic symbol table of LIBRARY defines exactly the eight
# exported functions.
find_program(NM NAMES nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(found "")
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        continue()
    endif()
    string(REGEX MATCH "^[^ ]+" name "${line}")
    list(APPEND found ${name})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/expected_exports.cmake)
zolt_check_exports(${LIBRARY} "${found}")
