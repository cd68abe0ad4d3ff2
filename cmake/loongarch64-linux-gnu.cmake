# kelvoc for 64-bit LoongArch Linux:
#   cmake -B build-loongarch64 --toolchain cmake/loongarch64-linux-gnu.cmake
set(triplet loongarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
