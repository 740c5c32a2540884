# The chip images, made by vesko_add_program in the image build
# (cmake/mipsel-pic32mx.cmake): start-up code, the soft-float and 64-bit
# division helpers, the linker script, and per program NAME.elf, NAME.hex and
# NAME.map in bin/.

enable_language(ASM)
# Debug information as DWARF 4, for C, C++ and assembly alike: clang's
# default, DWARF 5, is more than Debian's gdb-multiarch 13 reads for this
# target (it finds no line for any address). The code is the same either way.
add_compile_options(-gdwarf-4)
include(${CMAKE_CURRENT_LIST_DIR}/support/softfp.cmake)

# Seen from every folder: an outside project's programs make images too.
set(VESKO_IMAGE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
set(VESKO_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pic32mx320f128h.ld CACHE INTERNAL "")

# Reset code, exception vectors and the exception record.
add_library(vesko_startup OBJECT ${CMAKE_CURRENT_LIST_DIR}/startup.S)

vesko_softfp_prepare(vesko_softfp_dir)
if(NOT vesko_softfp_dir)
  message(FATAL_ERROR "The images need libgcc's soft-fp sources (see the message above)")
endif()
vesko_add_softfp_library(vesko_softfp ${vesko_softfp_dir})

# vesko_add_image(TARGET OLED_LIBRARY SOURCES... [BOARD_LIBRARY LIB]
#                 [OUTPUT_DIRECTORY DIR]): the image TARGET.elf of a program,
# linked against the drawing API OLED_LIBRARY and the board library LIB
# (default vesko_board), with TARGET.hex and TARGET.map beside it in DIR
# (default bin/; the tests' own images: tests/bin/).
function(vesko_add_image target oled)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "BOARD_LIBRARY;OUTPUT_DIRECTORY" "")
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  set(board vesko_board)
  if(ARG_BOARD_LIBRARY)
    set(board ${ARG_BOARD_LIBRARY})
  endif()
  set(bin ${CMAKE_BINARY_DIR}/bin)
  if(ARG_OUTPUT_DIRECTORY)
    set(bin ${ARG_OUTPUT_DIRECTORY})
  endif()
  add_executable(${target} ${sources} $<TARGET_OBJECTS:vesko_startup>)
  # main gets C linkage; the start-up code calls it by that name.
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "-include;${VESKO_IMAGE_SOURCE_DIR}/include/vesko_image_main.h")
  target_link_libraries(${target} PRIVATE vesko_firmware_host ${oled} vesko_oled_driver ${board}
                        vesko_runtime vesko_softfp)
  target_link_options(${target} PRIVATE -T ${VESKO_LINKER_SCRIPT} --gc-sections --no-undefined
                      -Map=${bin}/${target}.map)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${bin}
    SUFFIX .elf
    LINK_DEPENDS ${VESKO_LINKER_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${VESKO_OBJCOPY} -DELF=$<TARGET_FILE:${target}> -DHEX=${bin}/${target}.hex
            -P ${VESKO_IMAGE_SOURCE_DIR}/write-hex.cmake
    BYPRODUCTS ${bin}/${target}.hex ${bin}/${target}.map
    VERBATIM)
endfunction()

# What the device backend compiles to, for the image tests: a library of
# small functions, one register access pattern each.
set(vesko_probe ${CMAKE_CURRENT_LIST_DIR}/../tests/image/register_probe.cpp)
if(EXISTS ${vesko_probe})
  add_library(vesko_register_probe STATIC ${vesko_probe})
  target_link_libraries(vesko_register_probe PRIVATE vesko_firmware_host)
  set_target_properties(vesko_register_probe PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe)
  # Every float, double and 64-bit operation, for the list of helpers clang calls.
  add_library(vesko_libcall_probe STATIC ${CMAKE_CURRENT_LIST_DIR}/../tests/image/libcall_probe.cpp)
  set_target_properties(vesko_libcall_probe PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe)
  # The image's helper library where the tests find it.
  set_target_properties(vesko_softfp PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe)
endif()

# The soft-float and division helpers as a Linux program for qemu-mipsel,
# for the tests that hold the chip's code against the host's.
set(vesko_softfp_probe ${CMAKE_CURRENT_LIST_DIR}/../tests/image/softfp_probe.c)
if(EXISTS ${vesko_softfp_probe})
  add_executable(vesko_softfp_probe ${vesko_softfp_probe})
  target_link_libraries(vesko_softfp_probe PRIVATE vesko_softfp)
  target_link_options(vesko_softfp_probe PRIVATE -e __start --no-undefined)
  target_include_directories(vesko_softfp_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  set_target_properties(vesko_softfp_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe
                        SUFFIX .elf)
endif()

# Test images of the start-up code and the exception vector (in tests/bin/).
foreach(probe IN ITEMS startup fault)
  set(vesko_probe_source ${CMAKE_CURRENT_LIST_DIR}/../tests/image/${probe}_probe.cpp)
  if(EXISTS ${vesko_probe_source})
    vesko_add_image(Vesko_test_${probe} vesko_oled ${vesko_probe_source} OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  endif()
endforeach()

# The kernels of the simulator benchmark (tools/bench.sh, section 1), each
# built once and linked, per size, into a chip image in tests/bin/ and into a
# Linux program for qemu-mipsel in probe/, so that both run the same machine
# code; the rounds are a compile-time define of the two main files. Sizes:
# about 1e8 and 1e9 instructions (bench.sh counts them).
set(vesko_bench_dir ${CMAKE_CURRENT_LIST_DIR}/../bench)
if(EXISTS ${vesko_bench_dir}/image_main.cpp)
  foreach(kernel IN ITEMS softfloat integer)
    add_library(vesko_bench_${kernel}_kernel STATIC ${vesko_bench_dir}/${kernel}_kernel.c)
    target_include_directories(vesko_bench_${kernel}_kernel PUBLIC ${vesko_bench_dir})
  endforeach()
  # vesko_add_bench(NAME KERNEL ROUNDS): the image NAME.elf and the Linux
  # program <name>_linux.elf (NAME in lower case) of KERNEL's ROUNDS rounds.
  function(vesko_add_bench name kernel rounds)
    set(defines VESKO_BENCH_KERNEL=vesko_bench_${kernel} VESKO_BENCH_ROUNDS=${rounds}u)
    vesko_add_image(${name} vesko_oled ${vesko_bench_dir}/image_main.cpp
                    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    target_link_libraries(${name} PRIVATE vesko_bench_${kernel}_kernel)
    target_compile_definitions(${name} PRIVATE ${defines})
    string(TOLOWER ${name}_linux linux)
    add_executable(${linux} ${vesko_bench_dir}/linux_main.c)
    target_link_libraries(${linux} PRIVATE vesko_bench_${kernel}_kernel vesko_softfp)
    target_compile_definitions(${linux} PRIVATE ${defines})
    target_link_options(${linux} PRIVATE -e __start --no-undefined)
    target_include_directories(${linux} PRIVATE ${VESKO_IMAGE_SOURCE_DIR}/support)
    set_target_properties(${linux} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe SUFFIX .elf)
  endfunction()
  # Soft-float: about 3200 instructions a round; integer: about 148000.
  vesko_add_bench(Vesko_bench_softfloat softfloat 31250)
  vesko_add_bench(Vesko_bench_softfloat_1e9 softfloat 312500)
  vesko_add_bench(Vesko_bench_integer integer 675)
  vesko_add_bench(Vesko_bench_integer_1e9 integer 6750)
endif()
