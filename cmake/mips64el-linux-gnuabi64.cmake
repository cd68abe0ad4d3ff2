# kelvoc for 64-bit little-endian MIPS (n64) Linux:
#   cmake -B build-mips64el --toolchain cmake/mips64el-linux-gnuabi64.cmake
set(triplet mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
