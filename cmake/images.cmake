# The chip images, built by the host build as a second, cross-compiled build
# of this same tree (cmake/mipsel-pic32mx.cmake) in <build>/image. Sets
# VESKO_IMAGE_DIR to the folder of the .elf/.hex/.map files, or leaves it
# empty when the images are switched off or clang/ld.lld are missing.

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
    ExternalProject_Add(vesko_images
      SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..
      BINARY_DIR ${vesko_image_build}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mipsel-pic32mx.cmake
        -DCMAKE_BUILD_TYPE=MinSizeRel
        -DVESKO_BUILD_TIME=${VESKO_BUILD_TIME}
        -DVESKO_SOFTFP_DIR=${vesko_softfp_dir}
        -DVESKO_TESTS=OFF
        -DVESKO_SANITIZE=OFF
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD ON)
    set(vesko_image_dir ${vesko_image_build}/bin)
    message(STATUS "Chip images: ${vesko_image_dir}")
  endif()
endif()
set(VESKO_IMAGE_DIR "${vesko_image_dir}" CACHE PATH "Folder of the chip images (set by the build; empty: none)" FORCE)
