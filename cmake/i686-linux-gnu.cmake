# kelvoc for 32-bit x86 (i386) Linux:
#   cmake -B build-i386 --toolchain cmake/i686-linux-gnu.cmake
set(triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
