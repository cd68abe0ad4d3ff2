# kelvoc for 32-bit Arm Linux with hardware floating point (Debian's armhf: ARMv7, Thumb-2):
#   cmake -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(triplet arm-linux-gnueabihf)
set(qemu_arch arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
