# kelvoc for IBM Z Linux:
#   cmake -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
