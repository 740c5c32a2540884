# The chip images, built by the host build as a second, cross-compiled build
# (cmake/mipsel-pic32mx.cmake) in <build>/image of the same top-level
# project: this tree, or a user's project that adds this tree with
# add_subdirectory(), whose own vesko_add_program calls then make images too.
# The user's cache settings (-DNAME=VALUE of a path, a file, a text or a
# switch) reach that build; VESKO_IMAGE_CMAKE_ARGS adds more arguments.
# Sets VESKO_IMAGE_DIR to the folder of the programs' .elf/.hex/.map files
# and VESKO_IMAGE_TEST_DIR to that of the tests' own, or leaves them empty
# when the images are switched off or clang/ld.lld are missing.

option(VESKO_IMAGES "Build the chip images too (needs clang, ld.lld, llvm-objcopy)" ON)
set(vesko_image_dir "")

if(VESKO_IMAGES)
  set(vesko_image_tools_missing "")
  foreach(tool clang ld.lld llvm-objcopy llvm-ar)
    string(MAKE_C_IDENTIFIER ${tool} id)
    find_program(VESKO_TOOL_${id} NAMES ${tool} ${tool}-14)
    if(NOT VESKO_TOOL_${id})
      list(APPEND vesko_image_tools_missing ${tool})
    endif()
  endforeach()
  include(${CMAKE_CURRENT_LIST_DIR}/../image/support/softfp.cmake)
  if(vesko_image_tools_missing)
    message(STATUS "Chip images skipped: ${vesko_image_tools_missing} not found "
                   "(sudo apt-get install -y clang lld llvm)")
  else()
    vesko_softfp_prepare(vesko_softfp_dir)
    if(NOT vesko_softfp_dir)
      message(STATUS "Chip images skipped: no soft-float sources")
    endif()
  endif()

  if(NOT vesko_image_tools_missing AND vesko_softfp_dir)
    include(ExternalProject)
    set(vesko_image_build ${CMAKE_BINARY_DIR}/image)
    set(vesko_image_own VESKO_BUILD_TIME VESKO_SOFTFP_DIR VESKO_TESTS VESKO_TEST_PROGRAMS VESKO_SANITIZE VESKO_IMAGES
        VESKO_IMAGE_DIR VESKO_IMAGE_TEST_DIR VESKO_IMAGE_CMAKE_ARGS)
    set(vesko_image_cache "")
    get_cmake_property(vesko_cache_names CACHE_VARIABLES)
    foreach(var IN LISTS vesko_cache_names)
      get_property(type CACHE ${var} PROPERTY TYPE)
      get_property(advanced CACHE ${var} PROPERTY ADVANCED)
      if(var MATCHES "^(CMAKE_|VESKO_TOOL_)" OR var IN_LIST vesko_image_own OR var STREQUAL "Vesko_DIR" OR advanced
         OR NOT type MATCHES "^(PATH|FILEPATH|STRING|BOOL)$")
        continue()
      endif()
      list(APPEND vesko_image_cache "-D${var}:${type}=${${var}}")
    endforeach()
    # A project that found this system with find_package(Vesko) finds it there again.
    if(Vesko_DIR)
      list(APPEND vesko_image_cache "-DVesko_DIR:PATH=${Vesko_DIR}")
    endif()
    ExternalProject_Add(vesko_images
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${vesko_image_build}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mipsel-pic32mx.cmake
        -DCMAKE_BUILD_TYPE=MinSizeRel
        -DVESKO_BUILD_TIME=${VESKO_BUILD_TIME}
        -DVESKO_SOFTFP_DIR=${vesko_softfp_dir}
        -DVESKO_TESTS=OFF
        -DVESKO_TEST_PROGRAMS=${VESKO_TESTS}
        -DVESKO_SANITIZE=OFF
        ${VESKO_IMAGE_CMAKE_ARGS}
      CMAKE_CACHE_ARGS ${vesko_image_cache}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD ON)
    set(vesko_image_dir ${vesko_image_build}/bin)
    message(STATUS "Chip images: ${vesko_image_dir}")
  endif()
endif()
set(VESKO_IMAGE_DIR "${vesko_image_dir}" CACHE PATH "Folder of the chip images (set by the build; empty: none)" FORCE)
set(vesko_image_test_dir "")
if(vesko_image_dir)
  set(vesko_image_test_dir ${vesko_image_build}/tests/bin)
endif()
set(VESKO_IMAGE_TEST_DIR "${vesko_image_test_dir}" CACHE PATH
    "Folder of the tests' own chip images (set by the build; empty: none)" FORCE)
set(VESKO_IMAGE_CMAKE_ARGS "" CACHE STRING "More arguments for the configuration of the image build")
