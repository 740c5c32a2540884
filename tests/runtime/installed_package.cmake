# Installs the build BUILD in SCRATCH/prefix (cmake --install: files only,
# nothing is built there), then configures and builds the project in
# external_package/, which finds it with find_package(Vesko), in
# SCRATCH/project, and runs its program: the host executable, and with
# IMAGES and the simulator SIM its own image.
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SCRATCH}/prefix
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing the package failed:\n${out}")
endif()
set(images OFF)
set(targets Countdown)
if(IMAGES AND SIM)
  set(images ON)
  list(APPEND targets vesko_images)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT} -B ${SCRATCH}/project -DCMAKE_PREFIX_PATH=${SCRATCH}/prefix
          -DVESKO_BUILD_TIME=16:30:52 -DVESKO_TESTS=OFF -DVESKO_IMAGES=${images} -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the project that finds the package failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/project --target ${targets} -j 4
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the project that finds the package failed:\n${out}")
endif()

set(want "3... 2... 1... lift-off (0.12 s)\n")
set(runs ${SCRATCH}/project/bin/Countdown)
if(images)
  list(APPEND runs "${SIM}\;run\;${SCRATCH}/project/image/bin/Countdown.elf")
endif()
foreach(run IN LISTS runs)
  string(REPLACE "\;" ";" command "${run}")
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL want)
    message(FATAL_ERROR "${command}: status ${status}, printed '${out}', expected '${want}'\n${err}")
  endif()
endforeach()
message(STATUS "the project found the installed package, built and ran its program")
