cmake_minimum_required(VERSION 3.25)
# Tests of the scripts behind make build, make run and of the build's
# program list, on an already built tree (nothing here builds):
#   MODE=filter: tools/build.sh --filter drops make's and CMake's chatter
#                from a recorded build and keeps the compiler's words;
#   MODE=run:    tools/run-all.sh BUILD shows the first program's output in
#                its first 20 lines and runs exactly the user's programs of
#                BUILD/programs.txt, each as host executable and as image;
#   MODE=list:   BUILD/programs.txt names every program executable the build
#                made in bin/ and tests/bin/, each with its files;
#   MODE=names:  no test name of BUILD (ctest -N) shows a parameter as bytes
#                or a heap address: a name copied to ctest -R finds its test.
if(MODE STREQUAL "filter")
  string(CONCAT chatter "gmake[1]: Entering directory '/x/build'\n[  3%] Building CXX object sim/CMakeFiles/a.dir/a.cpp.o\n"
              "[  3%] Built target vesko_runtime\nConsolidate compiler generated dependencies of target b\n"
              "-- The C compiler identification is Clang 14.0.6\n[12/300] Building CXX object x.o\n"
              "/x/a.cpp:3:5: warning: unused variable 'n' [-Wunused-variable]\n    3 |     int n;\n"
              "gmake[2]: Leaving directory '/x/build'\nCMake Error at CMakeLists.txt:4 (add_executable):\n")
  file(WRITE ${SCRATCH}/chatter.txt "${chatter}")
  execute_process(COMMAND ${SOURCE}/tools/build.sh --filter INPUT_FILE ${SCRATCH}/chatter.txt
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(CONCAT want "/x/a.cpp:3:5: warning: unused variable 'n' [-Wunused-variable]\n    3 |     int n;\n"
           "CMake Error at CMakeLists.txt:4 (add_executable):\n")
  if(NOT status EQUAL 0 OR NOT out STREQUAL want OR NOT err STREQUAL "")
    message(FATAL_ERROR "status ${status}; kept:\n${out}\nwanted:\n${want}\non standard error: '${err}'")
  endif()
  return()
endif()

if(MODE STREQUAL "names")
  execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD} RESULT_VARIABLE status OUTPUT_VARIABLE out)
  string(REGEX MATCHALL "[^\n]*(-byte object|0x[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])[^\n]*"
         bad "${out}")
  if(NOT status EQUAL 0 OR bad)
    string(REPLACE ";" "\n" bad "${bad}")
    message(FATAL_ERROR "test names with bytes or addresses in them (give the parameter type a PrintTo):\n${bad}")
  endif()
  return()
endif()

# The list: name variant board-only kind host image.
file(STRINGS ${BUILD}/programs.txt lines REGEX "^[^#]")
set(programs "")
set(listed "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(LENGTH fields n)
  if(NOT n EQUAL 6)
    message(FATAL_ERROR "programs.txt: not six fields: '${line}'")
  endif()
  list(GET fields 0 name)
  list(GET fields 3 kind)
  list(GET fields 4 host)
  list(GET fields 5 image)
  list(APPEND listed ${name})
  if(kind STREQUAL "program")
    list(APPEND programs ${name})
  endif()
  if(MODE STREQUAL "list")
    set(where bin)
    if(kind STREQUAL "test")
      set(where tests/bin)
    endif()
    if(NOT host STREQUAL "${BUILD}/${where}/${name}" OR NOT EXISTS ${host})
      message(FATAL_ERROR "${name} (${kind}): host executable '${host}' is not ${BUILD}/${where}/${name} or missing")
    endif()
    if(NOT image STREQUAL "-" AND NOT EXISTS ${image})
      message(FATAL_ERROR "${name}: image ${image} missing")
    endif()
  endif()
endforeach()
if(NOT programs)
  message(FATAL_ERROR "programs.txt lists no program")
endif()

if(MODE STREQUAL "list")
  # Every program executable the build made is listed: bin/ holds the
  # user's programs and the tools, tests/bin/ the tests' own.
  foreach(where bin tests/bin)
    file(GLOB made RELATIVE ${BUILD}/${where} ${BUILD}/${where}/Vesko_*)
    foreach(name IN LISTS made)
      if(NOT name IN_LIST listed)
        message(FATAL_ERROR "${BUILD}/${where}/${name} is not in programs.txt")
      endif()
      if(where STREQUAL "bin" AND NOT name IN_LIST programs)
        message(FATAL_ERROR "${BUILD}/bin/${name} is a test's program, not a user's")
      endif()
    endforeach()
  endforeach()
  return()
endif()

execute_process(COMMAND ${SOURCE}/tools/run-all.sh ${BUILD} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run-all.sh: status ${status}\n${err}\n${out}")
endif()
string(REPLACE "\n" ";" out_lines "${out}")
list(SUBLIST out_lines 0 20 head)
if(NOT "${head}" MATCHES "Hello World")
  message(FATAL_ERROR "no 'Hello World' in the first 20 lines:\n${out}")
endif()
set(ran_host "")
set(ran_image "")
foreach(line IN LISTS out_lines)
  if(line MATCHES "^=== ([^ ]+) \\(host build")
    list(APPEND ran_host ${CMAKE_MATCH_1})
  elseif(line MATCHES "^=== ([^ ]+)\\.elf \\(image")
    list(APPEND ran_image ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT ran_host STREQUAL programs)
  message(FATAL_ERROR "run-all.sh ran '${ran_host}' on the host, the list's programs are '${programs}'")
endif()
if(IMAGES AND NOT ran_image STREQUAL programs)
  message(FATAL_ERROR "run-all.sh ran the images '${ran_image}', the list's programs are '${programs}'")
endif()
