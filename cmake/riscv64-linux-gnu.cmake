# kelvoc for 64-bit RISC-V Linux:
#   cmake -B build-riscv64 --toolchain cmake/riscv64-linux-gnu.cmake
set(triplet riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
