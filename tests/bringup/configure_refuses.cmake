# Configures the project in a scratch directory with VESKO_BUILD_TIME=${TIME}
# and expects the configuration to fail with a message naming the value.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${SCRATCH} -DVESKO_BUILD_TIME=${TIME} -DVESKO_TESTS=OFF -DVESKO_IMAGES=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${SCRATCH})
if(result EQUAL 0)
  message(FATAL_ERROR "configuring with VESKO_BUILD_TIME=${TIME} succeeded")
endif()
if(NOT err MATCHES "VESKO_BUILD_TIME='${TIME}' is not a time of day HH:MM:SS")
  message(FATAL_ERROR "no clear message for VESKO_BUILD_TIME=${TIME}:\n${err}")
endif()
