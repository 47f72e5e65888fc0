# A generated file in the tree equals what its generator writes now: the
# generator writes a fresh copy into the work folder, byte for byte the same
# as the committed file, or the test fails and names both.
#   -DGENERATOR_COMMAND=program|arg|...  (the output path is appended)
#   -DCOMMITTED=path  -DWORK_DIR=folder
get_filename_component(name "${COMMITTED}" NAME)
set(fresh "${WORK_DIR}/${name}")
file(REMOVE "${fresh}")
file(MAKE_DIRECTORY "${WORK_DIR}")
string(REPLACE "|" ";" command "${GENERATOR_COMMAND}")
execute_process(COMMAND ${command} "${fresh}" RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${fresh}")
  message(FATAL_ERROR "the generator failed: ${command} ${fresh}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${fresh}" "${COMMITTED}" RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${COMMITTED} is not what its generator writes now (${fresh}): "
    "run the generator on it and commit the result, or mend the generator")
endif()
message(STATUS "${COMMITTED} equals the generator's output")
