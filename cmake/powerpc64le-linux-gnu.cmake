# kelvoc for 64-bit little-endian POWER Linux:
#   cmake -B build-ppc64le --toolchain cmake/powerpc64le-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(triplet powerpc64le-linux-gnu)
set(qemu_arch ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
