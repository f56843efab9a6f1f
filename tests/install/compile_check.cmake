# cmake -DCOMPILER=... -DFLAGS="a;b" -DSOURCE=... -DEXPECT=pass|fail [-DMATCH=regex] -P
# Compiles one translation unit and checks the outcome.
cmake_minimum_required(VERSION 3.20)
separate_arguments(flag_list UNIX_COMMAND "${FLAGS}")
execute_process(
  COMMAND ${COMPILER} ${flag_list} -fsyntax-only ${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${COMPILER} ${FLAGS} ${SOURCE}\n${out}${err}")
if(EXPECT STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compilation failed (${rc})")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "compilation succeeded but must fail")
  endif()
  if(DEFINED MATCH AND NOT "${out}${err}" MATCHES "${MATCH}")
    message(FATAL_ERROR "compilation failed, but not with a message matching '${MATCH}'")
  endif()
endif()
