# Configures and builds the out-of-tree project in external_project/ in
# SCRATCH against the system in SOURCE, with the board library's time text
# fixed by the VESKO_BUILD_TIME option, then runs its program and
# Vesko_part1 and checks what they print. With IMAGES (and the simulator
# SIM), its own program gets its chip images too, and its image runs on the
# simulator; its program list names it.
file(REMOVE_RECURSE ${SCRATCH})
set(images OFF)
set(targets Countdown Countdown_console Vesko_part1)
if(IMAGES AND SIM)
  set(images ON)
  list(APPEND targets vesko_images)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT} -B ${SCRATCH} -DVESKO_SOURCE_DIR=${SOURCE} -DVESKO_BUILD_TIME=16:30:52
          -DVESKO_TESTS=OFF -DVESKO_IMAGES=${images} -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the outside project failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH} --target ${targets} -j 4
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

file(STRINGS ${SCRATCH}/programs.txt listed REGEX "^Countdown\t")
if(NOT listed MATCHES "^Countdown\tboard\tno\tprogram\t${SCRATCH}/bin/Countdown\t")
  message(FATAL_ERROR "the outside project's program list does not name Countdown as its program: '${listed}'")
endif()
if(images)
  foreach(ext elf hex)
    if(NOT EXISTS ${SCRATCH}/image/bin/Countdown.${ext})
      message(FATAL_ERROR "no image ${SCRATCH}/image/bin/Countdown.${ext}")
    endif()
  endforeach()
  if(NOT listed MATCHES "\t${SCRATCH}/image/bin/Countdown.elf$")
    message(FATAL_ERROR "the program list does not give Countdown's image: '${listed}'")
  endif()
  execute_process(COMMAND ${SIM} run ${SCRATCH}/image/bin/Countdown.elf RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "3... 2... 1... lift-off (0.12 s)\n")
    message(FATAL_ERROR "Countdown.elf on ${SIM}: status ${status}, printed '${out}'\n${err}")
  endif()
endif()
message(STATUS "outside project built and ran")
