# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into a fresh prefix, builds Examples/ (a project that
# knows Glowmantle through its CMake package alone) against it, runs the
# template operator's test, installs the examples into a prefix of their own
# and runs the installed template host there, which loads the template
# operator through the registry from that prefix. Checks the library search
# paths of both installed trees and of the examples' plug-ins.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=.../Examples -DWORK_DIR=...
#         -DCHECK_RUNPATH=.../check-runpath.cmake -DREADELF=... -P check-installed-package.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
function(run)
    cmake_parse_arguments(PARSE_ARGV 0 "" "" "OUTPUT" "")
    execute_process(COMMAND ${_UNPARSED_ARGUMENTS} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${_UNPARSED_ARGUMENTS}\n${out}\n${err}")
    endif()
    message(STATUS "${out}")
    if(_OUTPUT)
        set(${_OUTPUT} "${out}" PARENT_SCOPE)
    endif()
endfunction()
# check_runpath(DIRS <dir...> PLUGIN_DIRS <dir...>): see check-runpath.cmake.
function(check_runpath)
    cmake_parse_arguments(PARSE_ARGV 0 "" "" "" "DIRS;PLUGIN_DIRS")
    set(DIRS ${_DIRS})
    set(PLUGIN_DIRS ${_PLUGIN_DIRS})
    include("${CHECK_RUNPATH}")
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(examples_prefix "${WORK_DIR}/examples-prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
check_runpath(DIRS "${prefix}" PLUGIN_DIRS "${prefix}/lib/glowmantle")
if(EXISTS "${prefix}/include/glowmantle/PluginScan.h")
    message(FATAL_ERROR "internal header installed")
endif()
foreach(page gm-tonemap.1 gm-view.1)
    if(NOT EXISTS "${prefix}/share/man/man1/${page}")
        message(FATAL_ERROR "manual page ${page} not installed in share/man/man1")
    endif()
endforeach()

run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run(${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/build" --output-on-failure)
run(${CMAKE_COMMAND} --install "${WORK_DIR}/build" --prefix "${examples_prefix}")
check_runpath(DIRS "${WORK_DIR}/build/lib/glowmantle" "${examples_prefix}"
    PLUGIN_DIRS "${WORK_DIR}/build/lib/glowmantle" "${examples_prefix}/lib/glowmantle")
if(NOT EXISTS "${examples_prefix}/lib/glowmantle/operators/libTemplateOperatorPlugin.so")
    message(FATAL_ERROR "the template operator is not installed in the examples' own prefix")
endif()

run("${examples_prefix}/bin/template-host" "${prefix}/share/glowmantle/sample/interior.exr" OUTPUT out)
foreach(expected
        "loaders read: [^\n]*exr[^\n]*png"
        "operators: [^\n]*Reinhard Global Operator, Template Gain\n"
        "Operator Init: [0-9]+ ms  Tone Mapping: [0-9]+ ms\n"
        "Template Gain: 1536 x 1024, mean luminance [0-9.e+-]+ -> [0-9.e+-]+\n")
    if(NOT out MATCHES "${expected}")
        message(FATAL_ERROR "the template host's output lacks \"${expected}\":\n${out}")
    endif()
endforeach()
# The panel starts at a gain of 1.00.
string(REGEX MATCH "mean luminance ([^ ]+) -> ([^\n]+)" means "${out}")
if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "a gain of 1.00 changed the mean luminance: ${means}")
endif()
