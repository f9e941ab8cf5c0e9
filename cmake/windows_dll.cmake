# SPDX-License-Identifier: MIT
#
# zolt.dll as Windows hosts take it: its exports from src/zolt.def, import
# libraries for MinGW (libzolt.dll.a) and Visual Studio (zolt.lib), a version
# resource, and, built with MinGW in an optimised configuration, stripped with
# its debug information kept beside it (zolt.dll.debug).
#
# Files it leaves in the build tree, for the tests and the Windows package:
#     zolt.def          the exports without x86 decoration, as shipped
#     libzolt.dll.a     MinGW's import library (the target's linker file)
#     zolt.lib          Visual Studio's import library (target zolt_msvc_import_library)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(ZOLT_WINDOWS_ARCH x86)
else()
    set(ZOLT_WINDOWS_ARCH x64)
endif()

# zolt_write_import_def(<output> <def text>)
#
# Writes the .def of an import library for this architecture from the text of
# a .def whose names carry their x86 __stdcall decoration (name@bytes): as it
# is for x86, where callers ask for the decorated symbol and the library, made
# with --kill-at, imports it under the plain name; without the decoration for
# x64.
function(zolt_write_import_def output def)
    if(NOT ZOLT_WINDOWS_ARCH STREQUAL "x86")
        string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" def "${def}")
    endif()
    file(GENERATE OUTPUT ${output} CONTENT "${def}")
endfunction()

# zolt_import_library(<def> <output> <tool>)
#
# Adds the rule that makes the import library <output> with <tool>, GNU's
# dlltool (MinGW's .dll.a) or llvm-dlltool (Visual Studio's .lib), from a .def
# that zolt_write_import_def wrote.
function(zolt_import_library def output tool)
    if(ZOLT_WINDOWS_ARCH STREQUAL "x86")
        set(options -m i386 -k)
    else()
        set(options -m i386:x86-64)
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND ${tool} ${options} -d ${def} -l ${output}
        DEPENDS ${def} VERBATIM)
endfunction()

find_program(ZOLT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)

# src/zolt.def says "plain = plain@bytes @ordinal", right for the x86 linker.
# The plain form (the x64 linker, and what the DLL exports, as shipped) and the
# import libraries' form follow from it.
set(zolt_def_source ${PROJECT_SOURCE_DIR}/src/zolt.def)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${zolt_def_source})
file(READ ${zolt_def_source} zolt_def)
string(REGEX REPLACE "(^|\n);[^\n]*" "" zolt_def "${zolt_def}")
string(STRIP "${zolt_def}" zolt_def)
string(REGEX REPLACE " = [A-Za-z_]+@[0-9]+" "" zolt_def_plain "${zolt_def}")
string(REGEX REPLACE "([A-Za-z_]+) = [A-Za-z_]+(@[0-9]+)" "\\1\\2" zolt_def_decorated
       "${zolt_def}")
if(zolt_def_plain STREQUAL zolt_def)
    message(FATAL_ERROR "${zolt_def_source}: no \"name = name@bytes\" export found")
endif()
set(ZOLT_DEF_FILE ${PROJECT_BINARY_DIR}/zolt.def)
file(GENERATE OUTPUT ${ZOLT_DEF_FILE} CONTENT
"; zolt.dll's exports, the same in the 32-bit and the 64-bit DLL: the eight
; functions, all __stdcall, under their plain names at fixed ordinals.
${zolt_def_plain}
")
zolt_write_import_def(${PROJECT_BINARY_DIR}/zolt-imports.def "${zolt_def_decorated}\n")
if(ZOLT_WINDOWS_ARCH STREQUAL "x86")
    target_sources(zolt PRIVATE ${zolt_def_source})
    if(MINGW)
        # A decorated name the objects lack fails the link, rather than being
        # bound to a plain symbol of another calling convention with a warning.
        target_link_options(zolt PRIVATE -Wl,--disable-stdcall-fixup)
    endif()
else()
    target_sources(zolt PRIVATE ${ZOLT_DEF_FILE})
endif()

# Version resource.
enable_language(RC)
set(ZOLT_FILE_DESCRIPTION
    "zolt: host library for the Vorlund cash device interface board (${ZOLT_WINDOWS_ARCH})")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zolt.rc.in ${PROJECT_BINARY_DIR}/zolt.rc @ONLY)
target_sources(zolt PRIVATE ${PROJECT_BINARY_DIR}/zolt.rc)

if(NOT MINGW)
    # Visual Studio's linker makes zolt.lib itself, from the same .def, and
    # keeps the debug information in a .pdb.
    return()
endif()

# The import library GNU ld writes names the plain symbols, which x86 callers
# of __stdcall functions do not ask for: the target's import library is
# replaced with dlltool's.
zolt_import_library(${PROJECT_BINARY_DIR}/zolt-imports.def ${PROJECT_BINARY_DIR}/zolt-dlltool.dll.a
                    ${CMAKE_DLLTOOL})
target_sources(zolt PRIVATE ${PROJECT_BINARY_DIR}/zolt-dlltool.dll.a)
set_source_files_properties(${PROJECT_BINARY_DIR}/zolt-dlltool.dll.a PROPERTIES EXTERNAL_OBJECT OFF
                                                                             HEADER_FILE_ONLY ON)
add_custom_command(TARGET zolt POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/zolt-dlltool.dll.a
            $<TARGET_LINKER_FILE:zolt>
    VERBATIM)

if(ZOLT_LLVM_DLLTOOL)
    set(ZOLT_MSVC_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/zolt.lib)
    zolt_import_library(${PROJECT_BINARY_DIR}/zolt-imports.def ${ZOLT_MSVC_IMPORT_LIBRARY}
                        ${ZOLT_LLVM_DLLTOOL})
    add_custom_target(zolt_msvc_import_library ALL DEPENDS ${ZOLT_MSVC_IMPORT_LIBRARY})
else()
    message(STATUS "No llvm-dlltool: no zolt.lib for Visual Studio")
endif()

# Optimised builds carry debug information, which goes to zolt.dll.debug beside
# the stripped DLL; a debugger finds it through the DLL's .gnu_debuglink.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    target_compile_options(zolt_library_flags INTERFACE -g)
    add_custom_command(TARGET zolt POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:zolt> $<TARGET_FILE:zolt>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:zolt>
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:zolt>.debug $<TARGET_FILE:zolt>
        VERBATIM)
endif()

# What the Windows package (packaging/windows) takes from this build tree.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/zolt-windows-files.cmake CONTENT
"# What packaging/windows takes from this build of zolt.dll. Written by CMake.
set(zolt_arch ${ZOLT_WINDOWS_ARCH})
set(zolt_version ${PROJECT_VERSION})
set(zolt_build_type \"${CMAKE_BUILD_TYPE}\")
set(zolt_dll $<TARGET_FILE:zolt>)
set(zolt_mingw_import_library $<TARGET_LINKER_FILE:zolt>)
set(zolt_msvc_import_library \"${ZOLT_MSVC_IMPORT_LIBRARY}\")
set(zolt_def ${ZOLT_DEF_FILE})
set(zolt_virtual_d2xx_dll $<TARGET_FILE:zolt_virtual_d2xx>)
set(zolt_virtual_d2xx_readme ${PROJECT_SOURCE_DIR}/emulation/virtual_d2xx/README.md)
")
