# libgcc's soft-float routines, compiled from Debian's gcc-12-source package
# (nothing of gcc's source is kept in this tree). Included by the image build,
# which links them into every image, and by the host tests, which hold the
# same routines against the host's FPU.

set(VESKO_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

# The routines clang calls for float and double on a core without FPU: the
# files of libgcc/soft-fp, and the symbols they define.
set(VESKO_SOFTFP_FILES
  addsf3 subsf3 mulsf3 divsf3 eqsf2 lesf2 gesf2 unordsf2
  fixsfsi fixunssfsi fixsfdi fixunssfdi floatsisf floatunsisf floatdisf floatundisf
  adddf3 subdf3 muldf3 divdf3 eqdf2 ledf2 gedf2 unorddf2
  fixdfsi fixunsdfsi fixdfdi fixunsdfdi floatsidf floatunsidf floatdidf floatundidf
  extendsfdf2 truncdfsf2)
set(VESKO_SOFTFP_SYMBOLS "")
foreach(t sf df)
  list(APPEND VESKO_SOFTFP_SYMBOLS
    __add${t}3 __sub${t}3 __mul${t}3 __div${t}3
    __eq${t}2 __ne${t}2 __lt${t}2 __le${t}2 __gt${t}2 __ge${t}2 __unord${t}2
    __fix${t}si __fixuns${t}si __fix${t}di __fixuns${t}di
    __floatsi${t} __floatunsi${t} __floatdi${t} __floatundi${t})
endforeach()
list(APPEND VESKO_SOFTFP_SYMBOLS __extendsfdf2 __truncdfsf2)
# Our own 64-bit integer division (support/int64.c).
set(VESKO_INT64_SYMBOLS __udivmoddi4 __udivdi3 __umoddi3 __divdi3 __moddi3)

set(VESKO_SOFTFP_DIR "" CACHE PATH
    "Folder holding libgcc's soft-fp sources (empty: unpacked from Debian's gcc-12-source)")

# vesko_softfp_prepare(<var>): sets <var> to a folder with the soft-fp
# sources, unpacking them from /usr/src/gcc-12 into the build tree, and
# installing gcc-12-source first when it is missing and we are root. Sets
# <var> to "" (after one message saying how to install it) when that fails.
function(vesko_softfp_prepare var)
  if(VESKO_SOFTFP_DIR AND EXISTS ${VESKO_SOFTFP_DIR}/soft-fp.h)
    set(${var} ${VESKO_SOFTFP_DIR} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/softfp)
  if(EXISTS ${dir}/soft-fp/soft-fp.h)
    set(${var} ${dir}/soft-fp PARENT_SCOPE)
    return()
  endif()
  file(GLOB tarballs /usr/src/gcc-12/gcc-*.tar.xz)
  if(NOT tarballs)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      message(STATUS "Installing gcc-12-source for the soft-float routines")
      execute_process(COMMAND env DEBIAN_FRONTEND=noninteractive
                              apt-get install -y --no-install-recommends gcc-12-source
                      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(NOT rc EQUAL 0)
        execute_process(COMMAND apt-get update OUTPUT_QUIET ERROR_QUIET)
        execute_process(COMMAND env DEBIAN_FRONTEND=noninteractive
                                apt-get install -y --no-install-recommends gcc-12-source
                        OUTPUT_QUIET ERROR_QUIET)
      endif()
      file(GLOB tarballs /usr/src/gcc-12/gcc-*.tar.xz)
    endif()
  endif()
  if(NOT tarballs)
    message(WARNING "The soft-float routines come from Debian's gcc-12-source, which is not "
                    "installed; install it with: sudo apt-get install -y gcc-12-source")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  list(GET tarballs 0 tarball)
  message(STATUS "Unpacking libgcc's soft-fp from ${tarball}")
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND tar -xJf ${tarball} -C ${dir} --strip-components=2 --wildcards "*/libgcc/soft-fp/*"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${dir}/soft-fp/soft-fp.h)
    message(WARNING "Could not unpack libgcc/soft-fp from ${tarball}")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  set(${var} ${dir}/soft-fp PARENT_SCOPE)
endfunction()

# vesko_add_softfp_library(<target> <softfp-dir> [PREFIX <prefix>]): a static
# library of the soft-float routines and the 64-bit division helpers. With
# PREFIX every routine's symbol gets that prefix (the host build, where the
# host's own libgcc owns the plain names).
function(vesko_add_softfp_library target dir)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "PREFIX" "")
  set(gcc_sources "")
  foreach(f IN LISTS VESKO_SOFTFP_FILES)
    list(APPEND gcc_sources ${dir}/${f}.c)
  endforeach()
  add_library(${target} STATIC ${VESKO_SUPPORT_DIR}/int64.c ${gcc_sources})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  target_include_directories(${target} PRIVATE ${VESKO_SUPPORT_DIR} ${dir})
  # gcc's code is compiled as it stands; its warnings are not ours to fix.
  set_source_files_properties(${gcc_sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-w")
  target_compile_options(${target} PRIVATE -fno-builtin -Wall -Wextra)
  if(ARG_PREFIX)
    foreach(sym IN LISTS VESKO_SOFTFP_SYMBOLS VESKO_INT64_SYMBOLS)
      target_compile_definitions(${target} PRIVATE ${sym}=${ARG_PREFIX}${sym})
    endforeach()
  endif()
endfunction()
