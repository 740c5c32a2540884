# Compiles SOURCE with the firmware's register headers (INCLUDE) and checks
# the outcome: EXPECT=accept must compile; EXPECT=refuse must fail with a
# message containing MESSAGE (so that a failure for another reason, a
# missing header say, does not pass).
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only -DVESKO_BACKEND_MODEL=1 -I${INCLUDE} ${SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "accept")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SOURCE} should compile:\n${err}")
  endif()
else()
  if(status EQUAL 0)
    message(FATAL_ERROR "${SOURCE} compiled, but should be refused")
  endif()
  string(FIND "${err}" "${MESSAGE}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} was refused, but not with \"${MESSAGE}\":\n${err}")
  endif()
endif()
