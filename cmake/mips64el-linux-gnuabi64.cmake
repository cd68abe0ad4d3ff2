# kelvoc for 64-bit little-endian MIPS (n64) Linux:
#   cmake -B build-mips64el --toolchain cmake/mips64el-linux-gnuabi64.cmake
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(triplet mips64el-linux-gnuabi64)
set(qemu_arch mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
