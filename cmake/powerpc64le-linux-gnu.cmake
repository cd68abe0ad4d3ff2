# kelvoc for 64-bit little-endian POWER Linux:
#   cmake -B build-ppc64le --toolchain cmake/powerpc64le-linux-gnu.cmake
set(triplet powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
