# Configures and builds the out-of-tree project in external_project/ in
# SCRATCH against the system in SOURCE, with the board library's time text
# fixed by the VESKO_BUILD_TIME option, then runs its program and
# Vesko_part1 and checks what they print.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT} -B ${SCRATCH} -DVESKO_SOURCE_DIR=${SOURCE} -DVESKO_BUILD_TIME=16:30:52
          -DVESKO_TESTS=OFF -DVESKO_IMAGES=OFF -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the outside project failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} --target Countdown Countdown_console Vesko_part1 -j 4
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the outside project failed:\n${out}")
endif()

function(expect_output program expected)
  execute_process(COMMAND ${SCRATCH}/bin/${program} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${program}: status ${status}, printed '${out}', expected '${expected}'\n${err}")
  endif()
endfunction()
expect_output(Countdown "3... 2... 1... lift-off (0.12 s)\n")
expect_output(Countdown_console "3... 2... 1... lift-off (0.12 s)\n")
expect_output(Vesko_part1 "[0, 2, 33, 39, 116]\n")
message(STATUS "outside project built and ran")
