# What every cross build of kelvoc shares, included by the toolchain file of each target. That file
# is named after the target's GNU triplet and sets `triplet`, `qemu_arch` and CMAKE_SYSTEM_PROCESSOR
# first. The compilers are Debian's g++-<triplet> and gcc-<triplet>, the kernel's headers for the
# target come with them (linux-libc-dev-<arch>-cross), and what is built runs under Debian's
# qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu_arch}-static)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
