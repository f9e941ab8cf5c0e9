# SPDX-License-Identifier: MIT
#
# zolt_read_dll_exports(<objdump> <dll> <names> <ordinals> <needed>)
#
# Reads a DLL's export table and imports with objdump -p, into the lists
# <names> ("ordinal:name" for every exported name), <ordinals> (the ordinal of
# every exported function, named or not) and <needed> (the DLLs it imports).
# Included by the checks of zolt.dll and of the stand-in driver DLL.
function(zolt_read_dll_exports objdump dll names_var ordinals_var needed_var)
    execute_process(COMMAND ${objdump} -p ${dll} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "objdump failed on ${dll}")
    endif()
    string(REPLACE "\n" ";" lines "${headers}")
    set(names "")
    set(ordinals "")
    set(needed "")
    set(base "")
    set(in_names FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^Export Address Table -- Ordinal Base ([0-9]+)")
            set(base ${CMAKE_MATCH_1})
        elseif(line MATCHES "^[ \t]+\\[ *[0-9]+\\] \\+base\\[ *([0-9]+)\\] ")
            list(APPEND ordinals ${CMAKE_MATCH_1})
        elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
            set(in_names TRUE)
        elseif(in_names AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] (.+)$")
            # objdump gives each name's ordinal less the ordinal base.
            math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
            list(APPEND names "${ordinal}:${CMAKE_MATCH_2}")
        elseif(in_names)
            set(in_names FALSE)
        endif()
        if(line MATCHES "DLL Name: (.+)$")
            list(APPEND needed ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(SORT names COMPARE NATURAL)
    list(SORT ordinals COMPARE NATURAL)
    set(${names_var} "${names}" PARENT_SCOPE)
    set(${ordinals_var} "${ordinals}" PARENT_SCOPE)
    set(${needed_var} "${needed}" PARENT_SCOPE)
endfunction()
