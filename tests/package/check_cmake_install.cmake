# cmake --install into a scratch prefix; from the installed folder alone the
# module answers, its help is found, and its own tests pass; the campaign
# core's module beside it serves qarsim_ber_block's tests.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(dir "${PREFIX}/${INSTALL_DIR}")
foreach(file qarsim.mex qarsim.m qarsim_ber_core.mex qarsim_ber.m qarsim_ber_block.m)
  if(NOT EXISTS "${dir}/${file}")
    message(FATAL_ERROR "not installed: ${dir}/${file}")
  endif()
endforeach()
execute_process(
  COMMAND ${OCTAVE_CLI} --no-gui --no-window-system --quiet --norc --eval
    "addpath('${dir}'); assert(strcmp(which('qarsim'), '${dir}/qarsim.mex')); text = evalc('help qarsim'); assert(! isempty(strfind(text, 'qarsim(kandata, h, init, out, flags, hpoints)'))); [passed, total] = test('qarsim', 'quiet', stdout); assert(total > 0 && passed == total); assert(strcmp(which('qarsim_ber_core'), '${dir}/qarsim_ber_core.mex')); [passed, total] = test('qarsim_ber_block', 'quiet', stdout); assert(total > 0 && passed == total);"
  RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the installed module fails in Octave")
endif()
