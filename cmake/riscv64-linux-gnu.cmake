# kelvoc for 64-bit RISC-V Linux:
#   cmake -B build-riscv64 --toolchain cmake/riscv64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(triplet riscv64-linux-gnu)
set(qemu_arch riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
