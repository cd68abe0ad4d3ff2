# The toolchain file of every cross build, for the architecture named by its Debian name:
#
#   cmake -B build-arm64 --toolchain cmake/cross.cmake -DKELVOC_ARCH=arm64
#
# (the `cross` preset does the same for KELVOC_ARCH in the environment). The rest comes from the
# architecture's facts, arch/<deb>/facts.txt. The compilers are Debian's g++-<triplet> and
# gcc-<triplet>, the kernel's headers for the target come with them (linux-libc-dev-<arch>-cross),
# and what is built runs under Debian's qemu-user-static, or directly on a machine that runs the
# target's programs itself (its facts' native_on).
include(${CMAKE_CURRENT_LIST_DIR}/architecture-table.cmake)
if(NOT KELVOC_ARCH IN_LIST kelvoc_table_rows)
  list(JOIN kelvoc_table_rows ", " known)
  message(FATAL_ERROR "cmake/cross.cmake: KELVOC_ARCH is '${KELVOC_ARCH}', not the Debian name of "
    "an architecture of arch/ (${known})")
endif()
# The checks' own projects read this file again, and need the name too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVOC_ARCH)
kelvoc_table_row(${KELVOC_ARCH} target)
set(triplet ${target_triplet})
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "\\|.*" "" CMAKE_SYSTEM_PROCESSOR "${target_processors}")
# Clang builds for the target instead when asked for (-DCMAKE_CXX_COMPILER=clang++): it takes the
# target from CMAKE_CXX_COMPILER_TARGET, which GCC does without, and links with the target's GNU
# tools too.
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_C_COMPILER ${triplet}-gcc)
  set(CMAKE_CXX_COMPILER ${triplet}-g++)
endif()
set(CMAKE_C_COMPILER_TARGET ${triplet})
set(CMAKE_CXX_COMPILER_TARGET ${triplet})
if(target_native_on AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(${target_native_on})$")
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${target_qemu}-static)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
