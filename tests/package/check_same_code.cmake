# The package's src/Makefile compiles every source to the same machine code
# as the CMake build: the objects of both builds, disassembled, are equal
# (a flag that reaches one build and not the other shows here, whichever
# calls the result tables happen to cover).
#   -DSOURCE_DIR= -DWORK_DIR= -DOBJDUMP= -DMAKE= -DMKOCTFILE=
#   -DCMAKE_OBJECTS=a.o|b.o|...  (the CMake module's objects)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND ${MAKE} -C "${SOURCE_DIR}/src" -j8 MKOCTFILE=${MKOCTFILE}
    OBJECT_DIR=${WORK_DIR}/objects MODULE=${WORK_DIR}/qarsim.mex CORE_MODULE=${WORK_DIR}/qarsim_ber_core.mex
  RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make -C src failed")
endif()

function(disassemble object out)
  execute_process(COMMAND ${OBJDUMP} -d "${object}" OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump failed on ${object}")
  endif()
  # The header names the file; the code follows.
  string(REGEX REPLACE "^[^\n]*\n[^\n]*file format[^\n]*\n" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" cmake_objects "${CMAKE_OBJECTS}")
# The campaign core's own objects (those the two modules share are compiled
# once by the package's Makefile and compared once).
set(shared_relatives "")
foreach(object ${cmake_objects})
  string(REGEX REPLACE "^.*/qarsim\\.dir/(.*)\\.cpp\\.o$" "\\1" relative "${object}")
  list(APPEND shared_relatives ${relative})
endforeach()
string(REPLACE "|" ";" core_objects "${CORE_OBJECTS}")
foreach(object ${core_objects})
  string(REGEX REPLACE "^.*/qarsim_ber_core\\.dir/(.*)\\.cpp\\.o$" "\\1" relative "${object}")
  list(FIND shared_relatives ${relative} seen)
  if(seen EQUAL -1)
    list(APPEND cmake_objects ${object})
    list(APPEND shared_relatives ${relative})
  endif()
endforeach()
file(GLOB_RECURSE package_objects RELATIVE "${WORK_DIR}/objects" "${WORK_DIR}/objects/*.o")
list(LENGTH cmake_objects cmake_count)
list(LENGTH package_objects package_count)
if(NOT cmake_count EQUAL package_count)
  message(FATAL_ERROR "the CMake module has ${cmake_count} objects, the package's ${package_count}")
endif()
set(differ "")
foreach(object ${cmake_objects})
  # .../CMakeFiles/qarsim.dir/detectors/viterbi.cpp.o -> detectors/viterbi.o
  string(REGEX REPLACE "^.*/qarsim(_ber_core)?\\.dir/(.*)\\.cpp\\.o$" "\\2.o" relative "${object}")
  if(NOT EXISTS "${WORK_DIR}/objects/${relative}")
    message(FATAL_ERROR "the package build has no ${relative}")
  endif()
  disassemble("${object}" cmake_code)
  disassemble("${WORK_DIR}/objects/${relative}" package_code)
  if(NOT cmake_code STREQUAL package_code)
    list(APPEND differ ${relative})
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "machine code differs between the CMake and the package build: ${differ}")
endif()
message(STATUS "${cmake_count} objects with the same machine code in both builds")
