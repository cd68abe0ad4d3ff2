# kelvoc for 64-bit Arm Linux:
#   cmake -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
