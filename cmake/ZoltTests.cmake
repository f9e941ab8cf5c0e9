# SPDX-License-Identifier: MIT
# Building GoogleTest programs against a driver back-end.

include(GoogleTest)

# Registers the tests of a GoogleTest program with CTest: each test on its own
# natively; under a cross build's emulator, where every start is slow, the
# whole program as one test. An optional prefix sets the names of one set of
# tests apart from the same tests built for another back-end.
function(zolt_register_gtest target)
    # ARGV1 must not be read unless passed: CMake would take the caller's.
    set(prefix "")
    if(ARGC GREATER 1)
        set(prefix "${ARGV1}")
    endif()
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
    else()
        gtest_discover_tests(${target} TEST_PREFIX "${prefix}" DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# zolt_add_backend_tests(<target> BACKEND <sim|d2xx> SOURCES <file>...)
#
# Builds the test sources into one program with the core and the driver
# back-end named, so that one set of tests runs on each back-end.
#   sim   the simulated bridge, linked in.
#   d2xx  the D2XX binding, which loads the stand-in driver library
#         (target zolt_standin) through the real dynamic-loading path. The
#         stand-in's simulated bridge also gives the tick counter, so time
#         stays virtual and no test waits for a deadline.
function(zolt_add_backend_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "BACKEND" "SOURCES")
    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
    if(arg_BACKEND STREQUAL "sim")
        target_link_libraries(${target} PRIVATE zolt_sim)
    elseif(arg_BACKEND STREQUAL "d2xx")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:zolt_core>
                                         $<TARGET_OBJECTS:zolt_driver_d2xx>)
        target_compile_definitions(${target} PRIVATE ZOLT_STATIC)
        target_link_libraries(${target} PRIVATE zolt_standin ${CMAKE_DL_LIBS})
    else()
        message(FATAL_ERROR "zolt_add_backend_tests: no back-end '${arg_BACKEND}' for ${target}")
    endif()
    if(arg_BACKEND STREQUAL "sim")
        zolt_register_gtest(${target})
    else()
        zolt_register_gtest(${target} "${arg_BACKEND}:")
    endif()
endfunction()
