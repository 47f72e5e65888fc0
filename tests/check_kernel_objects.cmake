# The objects compiled for AVX2 or AVX-512 (*_avx2.cpp, *_avx512.cpp) may
# define no weak symbol: an inline function or template instance of a shared
# header emitted there could be the copy the linker keeps for every caller,
# and generic code would then run AVX instructions on a CPU without them.
# OBJECTS: the target's object files (a list); NM: the nm program.
set(checked 0)
foreach(object ${OBJECTS})
  if(NOT object MATCHES "_avx(2|512)\\.cpp\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -C ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line ${lines})
    # DW.ref.__gxx_personality_v0, which an object with exception tables may
    # carry (Debug builds), is a data word holding the address of the C++
    # runtime's personality routine, the same in every object: no code.
    if(line MATCHES "^[0-9a-fA-F]* [WVu] " AND NOT line MATCHES " V DW\\.ref\\.__gxx_personality_v0$")
      message(FATAL_ERROR "weak symbol in ${object}: ${line}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no kernel objects among: ${OBJECTS}")
endif()
message(STATUS "${checked} kernel objects without weak symbols")
