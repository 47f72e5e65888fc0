# The module must carry both strings of its interface-generation table.
file(STRINGS "${MODULE}" found REGEX "MATLAB R11 native|not inlined")
string(FIND "${found}" "MATLAB R11 native" has100)
string(FIND "${found}" "not inlined" has101)
if(has100 EQUAL -1 OR has101 EQUAL -1)
  message(FATAL_ERROR "string table missing from ${MODULE}: '${found}'")
endif()
message(STATUS "string table present: ${found}")
