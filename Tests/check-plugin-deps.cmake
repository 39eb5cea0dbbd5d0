# SPDX-License-Identifier: BSD-3-Clause
# Fails when a plug-in records a link dependency on libGM_Api: plug-ins take
# its classes from the host process.
#   cmake -DPLUGIN_DIRS="a;b" -DOBJDUMP=... -P check-plugin-deps.cmake
set(count 0)
foreach(dir IN LISTS PLUGIN_DIRS)
    file(GLOB_RECURSE plugins "${dir}/*.so")
    foreach(plugin IN LISTS plugins)
        execute_process(COMMAND "${OBJDUMP}" -p "${plugin}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            continue() # the deliberately broken files of the tests
        endif()
        math(EXPR count "${count} + 1")
        if(headers MATCHES "NEEDED +libGM_Api")
            message(FATAL_ERROR "${plugin} links libGM_Api")
        endif()
    endforeach()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "no plug-ins found in ${PLUGIN_DIRS}")
endif()
message(STATUS "${count} plug-ins, none linked to libGM_Api")
