# kelvoc for x86-64 Linux, from a machine of another architecture:
#   cmake -B build-x86_64 --toolchain cmake/x86_64-linux-gnu.cmake
set(triplet x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
