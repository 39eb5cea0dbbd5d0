# SPDX-License-Identifier: BSD-3-Clause
# Configures the project as a machine without Google Benchmark and without
# QtTest would, with the tests off: it must configure, and say in its status
# that the benchmarks are not built.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P check-optional-packages.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
        -DGM_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring without Google Benchmark and QtTest failed:\n${out}${err}")
endif()
if(NOT out MATCHES "-- Benchmarks: not built, Google Benchmark not found")
    message(FATAL_ERROR "the configuration did not say that the benchmarks are not built:\n${out}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
