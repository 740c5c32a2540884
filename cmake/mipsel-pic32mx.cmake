# Cross toolchain for the PIC32MX320F128H images: Debian's clang and ld.lld
# (LLVM 14) for a bare MIPS32r2 core without FPU, little-endian.
#
#   cmake -S . -B build/image -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-pic32mx.cmake
#
# Compiling goes through clang; linking calls ld.lld directly (the clang driver
# would call the host's linker for this target). The C and C++ flags keep the
# host's headers and libraries out: only clang's own freestanding headers and
# our runtime/include are seen.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(VESKO_IMAGE_BUILD ON)

find_program(VESKO_CLANG NAMES clang clang-14 REQUIRED)
find_program(VESKO_LLD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(VESKO_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
find_program(VESKO_OBJDUMP NAMES llvm-objdump llvm-objdump-14)
find_program(VESKO_NM NAMES llvm-nm llvm-nm-14)
find_program(VESKO_READELF NAMES llvm-readelf llvm-readelf-14)
find_program(VESKO_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(VESKO_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)

set(CMAKE_C_COMPILER ${VESKO_CLANG})
set(CMAKE_CXX_COMPILER ${VESKO_CLANG})
set(CMAKE_ASM_COMPILER ${VESKO_CLANG})
set(CMAKE_AR ${VESKO_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${VESKO_RANLIB} CACHE FILEPATH "")
set(CMAKE_C_COMPILER_TARGET mipsel-unknown-elf)
set(CMAKE_CXX_COMPILER_TARGET mipsel-unknown-elf)
set(CMAKE_ASM_COMPILER_TARGET mipsel-unknown-elf)
# Compiler checks would try to link a hosted program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VESKO_TARGET_FLAGS
  "-march=mips32r2 -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -nostdlibinc \
-fomit-frame-pointer -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${VESKO_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT
  "${VESKO_TARGET_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-c++-static-destructors")
set(CMAKE_ASM_FLAGS_INIT "${VESKO_TARGET_FLAGS}")
# Images are built for size; debug information stays in the ELF only (DWARF 4:
# image/image.cmake).
set(CMAKE_C_FLAGS_MINSIZEREL_INIT "-Os -g")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os -g")
set(CMAKE_ASM_FLAGS_MINSIZEREL_INIT "-g")

# Executables are linked by ld.lld itself with the image's linker script,
# which vesko_add_program passes.
set(CMAKE_C_LINK_EXECUTABLE "${VESKO_LLD} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE "${VESKO_LLD} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXECUTABLE_SUFFIX .elf)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
