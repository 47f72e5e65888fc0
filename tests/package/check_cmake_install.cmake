# cmake --install into a scratch prefix; from the installed folder alone the
# module answers, its help is found, and its own tests pass.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(dir "${PREFIX}/${INSTALL_DIR}")
foreach(file qarsim.mex qarsim.m)
  if(NOT EXISTS "${dir}/${file}")
    message(FATAL_ERROR "not installed: ${dir}/${file}")
  endif()
endforeach()
execute_process(
  COMMAND ${OCTAVE_CLI} --no-gui --no-window-system --quiet --norc --eval
    "addpath('${dir}'); assert(strcmp(which('qarsim'), '${dir}/qarsim.mex')); text = evalc('help qarsim'); assert(! isempty(strfind(text, 'qarsim(kandata, h, init, out, flags, hpoints)'))); [passed, total] = test('qarsim', 'quiet', stdout); assert(total > 0 && passed == total);"
  RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the installed module fails in Octave")
endif()
