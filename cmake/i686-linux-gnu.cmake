# kelvoc for 32-bit x86 (i386) Linux:
#   cmake -B build-i386 --toolchain cmake/i686-linux-gnu.cmake
# An x86-64 machine runs i386 programs itself (its kernel's IA32 emulation), so there what is built
# runs directly, tests included, with no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triplet i686-linux-gnu)
set(qemu_arch i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64)$")
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
endif()
