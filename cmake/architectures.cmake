# The architectures that the freestanding build (KELVOC_LIBC=none) knows: our own entry code and
# system calls, with one file for each architecture in arch/. Each row: the processor's names as
# CMake may see them; our name for it, which names its file arch/<name>.cpp; Debian's, RPM's and
# OCI's names for it; the GNU triplet of its cross compiler, which names its toolchain file in
# cmake/. Sets, for the machine being built for:
#   kelvoc_arch, deb_arch, rpm_arch, oci_arch  its names ("" where it is not in the table)
#   all_architectures                          every row, as arch:oci:triplet
#   freestanding_possible, freestanding_needs  whether the freestanding build can be made, and
#                                              what it needs, for messages
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
set(kelvoc_arch "")
set(deb_arch "")
set(rpm_arch ${processor})
set(oci_arch "")
set(all_architectures "")
macro(kelvoc_architecture pattern arch deb rpm oci triplet)
  list(APPEND all_architectures "${arch}:${oci}:${triplet}")
  if(NOT kelvoc_arch AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND processor MATCHES "^(${pattern})$")
    set(kelvoc_arch ${arch})
    set(deb_arch ${deb})
    set(rpm_arch ${rpm})
    set(oci_arch ${oci})
  endif()
endmacro()
kelvoc_architecture("x86_64|amd64" x86_64 amd64 x86_64 amd64 x86_64-linux-gnu)
kelvoc_architecture("aarch64|arm64" aarch64 arm64 aarch64 arm64 aarch64-linux-gnu)
kelvoc_architecture(riscv64 riscv64 riscv64 riscv64 riscv64 riscv64-linux-gnu)
kelvoc_architecture("ppc64le|powerpc64le" ppc64le ppc64el ppc64le ppc64le powerpc64le-linux-gnu)
kelvoc_architecture(s390x s390x s390x s390x s390x s390x-linux-gnu)
kelvoc_architecture(mips64el mips64 mips64el mips64el mips64le mips64el-linux-gnuabi64)

set(freestanding_possible FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND kelvoc_arch
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(freestanding_possible TRUE)
endif()
set(freestanding_needs
  "64-bit Linux on x86-64, aarch64, riscv64, ppc64le, s390x or mips64el, and GCC or Clang")
