# SPDX-License-Identifier: MIT
# Fails unless the shared library LIBRARY needs the C library alone: its
# dynamic section names libc.so.6 and, at most, glibc's own dynamic loader
# (both come with the C library's package). A host program must not have to
# carry the C++ runtime (libstdc++, libgcc_s) for it.
cmake_minimum_required(VERSION 3.22)
find_program(OBJDUMP NAMES objdump REQUIRED)
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" entries "${headers}")
set(needed "")
set(foreign "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "NEEDED +" "" name "${entry}")
    list(APPEND needed ${name})
    if(NOT name MATCHES "^(libc\\.so\\.6|ld-linux[-.a-z0-9_]*\\.so\\.[0-9]+)$")
        list(APPEND foreign ${name})
    endif()
endforeach()
if(NOT "libc.so.6" IN_LIST needed OR foreign)
    message(FATAL_ERROR "${LIBRARY} needs: ${needed}\nexpected the C library alone")
endif()
message(STATUS "needs: ${needed}")
