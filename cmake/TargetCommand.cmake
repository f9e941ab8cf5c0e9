# SPDX-License-Identifier: MIT
#
# zolt_target_command(<variable> <target>)
#
# Sets variable to the command line that runs the program of target, for tests
# and benchmarks that start the build's own programs: its path, after the
# cross build's emulator and the emulator's options when there is one (words
# separated by spaces, ready for a shell or for BoardProcess).
function(zolt_target_command variable target)
    set(command "$<TARGET_FILE:${target}>")
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        set(command "${emulator} ${command}")
    endif()
    set(${variable} "${command}" PARENT_SCOPE)
endfunction()
