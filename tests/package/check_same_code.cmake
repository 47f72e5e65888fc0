# The package's src/Makefile compiles every source to the same machine code
# as the CMake build: the objects of both builds, disassembled, are equal
# (a flag that reaches one build and not the other shows here, whichever
# calls the result tables happen to cover).
#   -DSOURCE_DIR= -DWORK_DIR= -DOBJDUMP= -DMAKE= -DMKOCTFILE=
#   -DCMAKE_OBJECTS=a.o|b.o|... -DCORE_OBJECTS=c.o|...  (the CMake objects of
#     the module and of the campaign core's module), or, when the
#     calling build does not use the Makefile's flags (another build type,
#     flags of its own), the CMake build of the Makefile's build type to make
#     here from the same sources with the same compilers:
#   -DREFERENCE_BUILD_TYPE=RelWithDebInfo -DGENERATOR= -DCXX= -DCC=
# The Makefile is run as pkg runs it, with its own flags, in either case.
file(REMOVE_RECURSE "${WORK_DIR}")
if(DEFINED REFERENCE_BUILD_TYPE)
  # The two modules alone, with the build type's default flags: no flags of
  # the environment, nothing but the modules built.
  set(reference "${WORK_DIR}/reference")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${reference}" -G "${GENERATOR}"
      -DCMAKE_BUILD_TYPE=${REFERENCE_BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
      -DCMAKE_CXX_FLAGS= -DCMAKE_C_FLAGS= -DMKOCTFILE=${MKOCTFILE}
      -DQARSIM_TESTS=OFF -DQARSIM_BENCHMARKS=OFF -DQARSIM_FUZZER=OFF
      -DQARSIM_SANITIZERS=OFF -DQARSIM_THREAD_SANITIZER=OFF
    RESULT_VARIABLE configured OUTPUT_QUIET)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the ${REFERENCE_BUILD_TYPE} reference build failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${reference}" --target qarsim qarsim_ber_core -j 8
    RESULT_VARIABLE built OUTPUT_QUIET)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "building the ${REFERENCE_BUILD_TYPE} reference module failed")
  endif()
  file(GLOB_RECURSE reference_objects "${reference}/CMakeFiles/qarsim.dir/*.o")
  string(REPLACE ";" "|" CMAKE_OBJECTS "${reference_objects}")
  file(GLOB_RECURSE reference_core_objects "${reference}/CMakeFiles/qarsim_ber_core.dir/*.o")
  string(REPLACE ";" "|" CORE_OBJECTS "${reference_core_objects}")
  message(STATUS "compared against the modules of a ${REFERENCE_BUILD_TYPE} build in ${reference}")
endif()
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
