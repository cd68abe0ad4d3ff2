# kelvoc for 32-bit Arm Linux with software floating point (Debian's armel: ARMv5):
#   cmake -B build-armel --toolchain cmake/arm-linux-gnueabi.cmake
set(triplet arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
