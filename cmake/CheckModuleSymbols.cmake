# Fails when a shared module has symbols that no linked library provides.
execute_process(COMMAND ldd -r ${MODULE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCHALL "undefined symbol: [^\n]*" undefined "${out}${err}")
if(undefined OR NOT rc EQUAL 0)
  message(FATAL_ERROR "Module ${MODULE} has unresolved symbols:\n${out}${err}")
endif()
