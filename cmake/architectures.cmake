# The architectures that the freestanding build (KELVOC_LIBC=none) knows: our own entry code and
# system calls, with one file for each architecture in arch/. Each row:
#   - the processor's names as CMake may see them (uname -m natively, CMAKE_SYSTEM_PROCESSOR in a
#     cross build);
#   - the size of a pointer, and what the compiler must define besides ("" for nothing): the
#     processor's name says neither the ABI nor the byte order, which the compiler decides (a
#     64-bit kernel can run 32-bit programs, arm's two ABIs differ in how floats are passed, and
#     every 64-bit MIPS kernel calls itself mips64);
#   - our name for it, which names its file arch/<name>.cpp;
#   - Debian's, RPM's and OCI's names for it (OCI's with its variant, as arm/v7);
#   - the GNU triplet of its cross compiler, which names its toolchain file in cmake/.
# Sets, for the machine being built for:
#   kelvoc_arch, deb_arch, rpm_arch, oci_arch  its names ("" where it is not in the table)
#   kelvoc_triplet                             its triplet ("" likewise)
#   all_architectures                          every row, as arch:oci:triplet
#   freestanding_possible, freestanding_needs  whether the freestanding build can be made, and
#   freestanding_this                          what it needs and what this is, for messages
include(CheckCXXSourceCompiles)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
set(kelvoc_arch "")
set(kelvoc_triplet "")
set(deb_arch "")
set(rpm_arch ${processor})
set(oci_arch "")
set(all_architectures "")
macro(kelvoc_architecture pattern pointer_size condition arch deb rpm oci triplet)
  list(APPEND all_architectures "${arch}:${oci}:${triplet}")
  if(NOT kelvoc_arch AND CMAKE_SIZEOF_VOID_P EQUAL ${pointer_size}
     AND processor MATCHES "^(${pattern})$")
    set(matches TRUE)
    if(NOT "${condition}" STREQUAL "")
      # Only the preprocessor's answer matters: compiled, not linked.
      string(MAKE_C_IDENTIFIER "KELVOC_COMPILER_${triplet}" check)
      set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
      check_cxx_source_compiles("#if !(${condition})\n#error\n#endif\nint main() { return 0; }"
        ${check})
      unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
      set(matches ${${check}})
    endif()
    if(matches)
      set(kelvoc_arch ${arch})
      set(kelvoc_triplet ${triplet})
      set(deb_arch ${deb})
      set(rpm_arch ${rpm})
      set(oci_arch ${oci})
    endif()
  endif()
endmacro()
kelvoc_architecture("x86_64|amd64" 8 "" x86_64 amd64 x86_64 amd64 x86_64-linux-gnu)
# An x86-64 kernel runs i386 programs too; x32's 4-byte pointers are not i386.
kelvoc_architecture("i[3-6]86|x86|x86_64|amd64" 4 "defined(__i386__)"
  i386 i386 i686 386 i686-linux-gnu)
kelvoc_architecture("aarch64|arm64" 8 "" aarch64 arm64 aarch64 arm64 aarch64-linux-gnu)
# Both arm ABIs run on any arm processor from ARMv7 on, and a 64-bit kernel runs them too: the
# compiler's float ABI tells them apart.
kelvoc_architecture("arm.*|aarch64|arm64" 4 "defined(__ARM_EABI__) && defined(__ARM_PCS_VFP)"
  arm armhf armv7hl arm/v7 arm-linux-gnueabihf)
kelvoc_architecture("arm.*|aarch64|arm64" 4 "defined(__ARM_EABI__) && !defined(__ARM_PCS_VFP)"
  arm armel armv5tel arm/v5 arm-linux-gnueabi)
kelvoc_architecture(riscv64 8 "" riscv64 riscv64 riscv64 riscv64 riscv64-linux-gnu)
kelvoc_architecture("ppc64le|powerpc64le" 8 "" ppc64le ppc64el ppc64le ppc64le
  powerpc64le-linux-gnu)
kelvoc_architecture(s390x 8 "" s390x s390x s390x s390x s390x-linux-gnu)
# Little-endian n64 only: big-endian and the other MIPS ABIs have no file here.
kelvoc_architecture("mips64|mips64el" 8 "defined(__MIPSEL__) && _MIPS_SIM == _ABI64"
  mips64 mips64el mips64el mips64le mips64el-linux-gnuabi64)

set(freestanding_possible FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND kelvoc_arch
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(freestanding_possible TRUE)
endif()
set(freestanding_needs "Linux on x86-64, i386, aarch64, armhf, armel, riscv64, ppc64le, s390x or \
little-endian n64 mips64, and GCC or Clang")
math(EXPR pointer_bits "8 * ${CMAKE_SIZEOF_VOID_P}")
set(freestanding_this "${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR} with \
${CMAKE_CXX_COMPILER_ID} making ${pointer_bits}-bit code")
if(NOT kelvoc_arch)
  string(APPEND freestanding_this ", for an ABI or byte order that arch/ has no file for")
endif()
