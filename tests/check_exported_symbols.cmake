# The module exports its entry point and its string table, nothing else of
# ours: internal names could clash with other modules loaded into the host.
# With -DONLY_ENTRY=ON (the campaign core module) the entry point alone.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(unexpected "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  if(symbol STREQUAL "")
    continue()
  endif()
  # Linker-defined section bounds are not ours.
  if(symbol STREQUAL "QARSIM_STRING_TABLE" AND ONLY_ENTRY)
    list(APPEND unexpected ${symbol})
    continue()
  endif()
  if(symbol MATCHES "^(mexFunction|QARSIM_STRING_TABLE|__bss_start|_edata|_end|_init|_fini)$")
    continue()
  endif()
  list(APPEND unexpected ${symbol})
endforeach()
if(unexpected)
  message(FATAL_ERROR "symbols exported from ${MODULE} besides mexFunction: ${unexpected}")
endif()
message(STATUS "exported: ${listing}")
