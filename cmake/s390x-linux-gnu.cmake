# kelvoc for IBM Z Linux:
#   cmake -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(triplet s390x-linux-gnu)
set(qemu_arch s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
