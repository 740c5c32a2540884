# Build helpers shared by the firmware and the programs.

# This tree, also for calls from a project outside it.
get_filename_component(vesko_tree_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set_property(GLOBAL PROPERTY VESKO_TREE_DIR ${vesko_tree_dir})

# Refuses a build-time text that is not HH:MM:SS with hours 00-23 and minutes
# and seconds 00-59.
function(vesko_check_build_time value)
  if(value STREQUAL "")
    return()
  endif()
  if(NOT value MATCHES "^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$")
    message(FATAL_ERROR
      "VESKO_BUILD_TIME='${value}' is not a time of day HH:MM:SS "
      "(hours 00-23, minutes and seconds 00-59), e.g. -DVESKO_BUILD_TIME=17:36:49")
  endif()
endfunction()

# The firmware's headers as host code (tests) sees them: the register
# interface, board support and display, reached through the board model.
# The runtime's C library headers are not among them: host code keeps the
# host's C library (tests reach the firmware's as tests/support/firmware_libc.h).
add_library(vesko_firmware_api INTERFACE)
target_include_directories(vesko_firmware_api INTERFACE
  ${CMAKE_CURRENT_LIST_DIR}/../regs/include
  ${CMAKE_CURRENT_LIST_DIR}/../board
  ${CMAKE_CURRENT_LIST_DIR}/../oled)
if(VESKO_IMAGE_BUILD)
  # The image build (cmake/mipsel-pic32mx.cmake): registers are the chip's own.
  target_compile_definitions(vesko_firmware_api INTERFACE VESKO_BACKEND_DEVICE=1)
else()
  target_compile_definitions(vesko_firmware_api INTERFACE VESKO_BACKEND_MODEL=1)
endif()

# Compile settings of every firmware source built for the host: the API plus
# the runtime's own C library headers. Link it PRIVATE (it must not reach host
# code) and vesko_firmware_api PUBLIC.
add_library(vesko_firmware_host INTERFACE)
target_include_directories(vesko_firmware_host INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../runtime/include)
target_link_libraries(vesko_firmware_host INTERFACE vesko_firmware_api)
target_compile_options(vesko_firmware_host INTERFACE -fno-builtin -Wall -Wextra)

if(VESKO_IMAGE_BUILD)
  # No board model in an image: the firmware libraries that link it get nothing.
  add_library(vesko_model_backend INTERFACE)
  include(${CMAKE_CURRENT_LIST_DIR}/../image/image.cmake)
endif()

# vesko_add_program(NAME SOURCES... [BOARD_ONLY] [BOARD_LIBRARY LIB])
#
# Adds the firmware program NAME built from SOURCES (one of them defining
# main) in its board build, the executable NAME, and unless BOARD_ONLY in its
# console build, NAME_console, whose drawing API writes text to standard
# output instead of the panel. Each executable runs the program on the board
# model (try NAME --help). Works from a folder under programs/ or from a
# project outside the tree that adds this one with add_subdirectory().
#
# In the image build (cmake/mipsel-pic32mx.cmake) the same call makes the
# chip images instead: NAME.elf, NAME.hex (Intel HEX, physical addresses) and
# NAME.map in bin/, and the same for NAME_console (image/image.cmake).
#
# BOARD_LIBRARY LIB links LIB instead of the board library vesko_board (a
# test's board library built with a fixed time text, say); in the image build
# LIB must exist there too.
#
# A program this tree declares under its tests/ is the tests' own: it lands in
# tests/bin/ (images: image/tests/bin/) instead of bin/, and make run leaves it
# out. Every program is listed in <build>/programs.txt (vesko_write_program_list).
function(vesko_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "BOARD_ONLY" "BOARD_LIBRARY" "")
  set(board vesko_board)
  if(ARG_BOARD_LIBRARY)
    set(board ${ARG_BOARD_LIBRARY})
  endif()
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "vesko_add_program(${name}) needs at least one source")
  endif()
  list(TRANSFORM sources PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" REGEX "^[^/]")
  get_property(tree GLOBAL PROPERTY VESKO_TREE_DIR)
  set(kind program)
  set(bin ${CMAKE_BINARY_DIR}/bin)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${tree}/tests/" at)
  if(at EQUAL 0 AND PROJECT_SOURCE_DIR STREQUAL tree)
    set(kind test)
    set(bin ${CMAKE_BINARY_DIR}/tests/bin)
  endif()
  set(board_only no)
  if(ARG_BOARD_ONLY)
    set(board_only yes)
  endif()
  set(variants board)
  if(NOT ARG_BOARD_ONLY)
    list(APPEND variants console)
  endif()
  foreach(variant IN LISTS variants)
    if(variant STREQUAL "board")
      set(target ${name})
      set(oled vesko_oled)
    else()
      set(target ${name}_console)
      set(oled vesko_oled_console)
    endif()
    if(VESKO_IMAGE_BUILD)
      vesko_add_image(${target} ${oled} ${sources} BOARD_LIBRARY ${board} OUTPUT_DIRECTORY ${bin})
      set_property(GLOBAL APPEND PROPERTY VESKO_PROGRAMS ${target})
      continue()
    endif()
    add_executable(${target} ${sources})
    target_compile_definitions(${target} PRIVATE main=vesko_program_main)
    # The firmware's language, also for a project outside the tree that sets none.
    target_compile_features(${target} PRIVATE cxx_std_20)
    target_link_libraries(${target} PRIVATE vesko_firmware_host ${oled} vesko_oled_driver ${board}
                          vesko_runtime vesko_program_main)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bin})
    # Quicker to start: no libstdc++ symbols to resolve at every run, and at
    # a fixed address no relocations to apply to the tables of its data.
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -no-pie)
    set_property(GLOBAL APPEND PROPERTY VESKO_PROGRAMS ${target})
    set_property(GLOBAL PROPERTY VESKO_PROGRAM_${target} "${variant};${board_only};${kind}")
  endforeach()
endfunction()

# Writes <build>/programs.txt, the build's list of programs for make run,
# make bench, the size report and the tests: a line per executable with its
# name, variant (board or console), board-only flag (yes: the program has no
# console build), kind (program: a user's; test: the tests' own), host
# executable and image (-: no images in this build), separated by tabs.
# Called at the end of the top-level project's configuration, so that it
# lists an outside project's programs too.
function(vesko_write_program_list)
  get_property(programs GLOBAL PROPERTY VESKO_PROGRAMS)
  set(text "# name\tvariant\tboard-only\tkind\thost\timage\n")
  foreach(target IN LISTS programs)
    get_property(info GLOBAL PROPERTY VESKO_PROGRAM_${target})
    list(GET info 0 variant)
    list(GET info 1 board_only)
    list(GET info 2 kind)
    set(image -)
    if(VESKO_IMAGE_DIR)
      set(image ${VESKO_IMAGE_DIR}/${target}.elf)
      if(kind STREQUAL "test")
        set(image ${VESKO_IMAGE_TEST_DIR}/${target}.elf)
      endif()
    endif()
    string(APPEND text "${target}\t${variant}\t${board_only}\t${kind}\t$<TARGET_FILE:${target}>\t${image}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/programs.txt CONTENT "${text}")
endfunction()
if(NOT VESKO_IMAGE_BUILD)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vesko_write_program_list)
endif()
