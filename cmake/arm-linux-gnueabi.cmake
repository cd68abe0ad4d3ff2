# kelvoc for 32-bit Arm Linux with software floating point (Debian's armel: ARMv5):
#   cmake -B build-armel --toolchain cmake/arm-linux-gnueabi.cmake
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(triplet arm-linux-gnueabi)
set(qemu_arch arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
