# Installs the build into a fresh prefix, builds the consumer project against
# it and runs the consumer's host; checks the library search paths of the
# installed tree and of the consumer's plug-in, built and installed.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DMIN_EXTENSIONS=n
#         -DCHECK_RUNPATH=.../check-runpath.cmake -DREADELF=... -P run.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
    message(STATUS "${out}")
endfunction()
# check_runpath(DIRS <dir...> PLUGIN_DIRS <dir...>): see check-runpath.cmake.
function(check_runpath)
    cmake_parse_arguments(PARSE_ARGV 0 "" "" "" "DIRS;PLUGIN_DIRS")
    set(DIRS ${_DIRS})
    set(PLUGIN_DIRS ${_PLUGIN_DIRS})
    include("${CHECK_RUNPATH}")
endfunction()
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
check_runpath(DIRS "${WORK_DIR}/prefix" PLUGIN_DIRS "${WORK_DIR}/prefix/lib/glowmantle")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G Ninja
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run(${CMAKE_COMMAND} --install "${WORK_DIR}/build" --prefix "${WORK_DIR}/consumer-prefix")
# Of the consumer's, the plug-in built with gm_add_plugin: its host is its own business.
set(consumer_plugins "${WORK_DIR}/build/lib/glowmantle" "${WORK_DIR}/consumer-prefix/lib/glowmantle")
check_runpath(DIRS ${consumer_plugins} PLUGIN_DIRS ${consumer_plugins})
if(EXISTS "${WORK_DIR}/prefix/include/glowmantle/PluginScan.h")
    message(FATAL_ERROR "internal header installed")
endif()
run("${WORK_DIR}/build/consumer_host" ${MIN_EXTENSIONS})
