# What every cross build of kelvoc shares, included by the toolchain file of each target. That file
# is named after the target's GNU triplet and sets `triplet` first; the rest comes from the
# target's facts in arch/ (arch/<deb>.arch). The compilers are Debian's g++-<triplet> and
# gcc-<triplet>, the kernel's headers for the target come with them (linux-libc-dev-<arch>-cross),
# and what is built runs under Debian's qemu-user-static, or directly on a machine that runs the
# target's programs itself (an x86-64 one runs i386's).
include(${CMAKE_CURRENT_LIST_DIR}/architecture-table.cmake)
kelvoc_table_find(${triplet} target)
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
