# SPDX-License-Identifier: BSD-3-Clause
# A fixed-count, fixed-seed run of one fuzz target from a fresh copy of its
# seeds: -DFUZZER= -DSEEDS= -DWORK= -DRUNS=
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
# A small quarantine: freed large images would otherwise count against the
# memory bound long after their input.
set(ENV{ASAN_OPTIONS} "quarantine_size_mb=16:$ENV{ASAN_OPTIONS}")
execute_process(
    COMMAND "${FUZZER}" -runs=${RUNS} -seed=1 -rss_limit_mb=2048 -timeout=10 -max_len=65536
        -print_final_stats=1 "-artifact_prefix=${WORK}/artifacts/" "${WORK}/corpus" "${SEEDS}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} found a crash, hang or memory blow-up (exit ${result}); "
                        "the input is in ${WORK}/artifacts")
endif()
