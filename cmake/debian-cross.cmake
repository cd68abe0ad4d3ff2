# What every cross build of kelvoc shares, included by the toolchain file of each target. That file
# is named after the target's GNU triplet and sets `triplet`, `qemu_arch` and CMAKE_SYSTEM_PROCESSOR
# first. The compilers are Debian's g++-<triplet> and gcc-<triplet>, the kernel's headers for the
# target come with them (linux-libc-dev-<arch>-cross), and what is built runs under Debian's
# qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
# Clang builds for the target instead when asked for (-DCMAKE_CXX_COMPILER=clang++): it takes the
# target from CMAKE_CXX_COMPILER_TARGET, which GCC does without, and links with the target's GNU
# tools too.
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_C_COMPILER ${triplet}-gcc)
  set(CMAKE_CXX_COMPILER ${triplet}-g++)
endif()
set(CMAKE_C_COMPILER_TARGET ${triplet})
set(CMAKE_CXX_COMPILER_TARGET ${triplet})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu_arch}-static)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
