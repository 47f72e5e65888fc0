# Runs the gateway fuzzer for a bounded time on a scratch copy of the seed
# corpus; any finding (crash, sanitizer report, leak, timeout, memory limit)
# fails. Nothing is written into the source tree: new inputs go to the
# scratch corpus, findings to WORK_DIR/artifacts.
#   cmake -DFUZZER=... -DCORPUS=... -DWORK_DIR=... -DSECONDS=... -P run_fuzzer.cmake
foreach(var FUZZER CORPUS WORK_DIR SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(scratch ${WORK_DIR}/corpus)
set(artifacts ${WORK_DIR}/artifacts)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch} ${artifacts})
file(GLOB seeds ${CORPUS}/*)
file(COPY ${seeds} DESTINATION ${scratch})

execute_process(
  COMMAND ${FUZZER} ${scratch}
    -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
    -artifact_prefix=${artifacts}/ -print_final_stats=1
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer reported a finding (exit ${result}); reproducers are in ${artifacts}")
endif()
