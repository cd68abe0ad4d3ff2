# kelvoc for 64-bit Arm Linux:
#   cmake -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(qemu_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
