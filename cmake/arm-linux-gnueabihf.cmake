# kelvoc for 32-bit Arm Linux with hardware floating point (Debian's armhf: ARMv7, Thumb-2):
#   cmake -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
