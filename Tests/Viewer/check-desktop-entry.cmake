# SPDX-License-Identifier: BSD-3-Clause
# Installs the build's run-time files into a fresh prefix and checks the
# viewer's desktop entry there: desktop-file-validate finds neither an error
# nor a warning, and the icon it names is installed beside it.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DVALIDATE=.../desktop-file-validate -P check-desktop-entry.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" --component Runtime
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the install failed (${result}):\n${err}")
endif()

set(entry "${prefix}/share/applications/gm-view.desktop")
if(NOT EXISTS "${entry}")
    message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Hints are suggestions; errors and warnings are faults.
if(NOT result EQUAL 0 OR "${out}${err}" MATCHES "(error|warning):")
    message(FATAL_ERROR "desktop-file-validate (${result}):\n${out}${err}")
endif()

file(STRINGS "${entry}" icon REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon "${icon}")
file(GLOB icons "${prefix}/share/icons/hicolor/*/apps/${icon}.*")
if(NOT icons)
    message(FATAL_ERROR "the icon \"${icon}\" is not installed under ${prefix}/share/icons/hicolor")
endif()
message(STATUS "desktop entry valid, icon ${icons}")
