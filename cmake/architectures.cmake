# The architectures that the freestanding build (KELVOC_LIBC=none) knows, from their folders,
# arch/<deb>/ (arch/schema.txt says what each key of their facts means). Sets, for the machine being
# built for:
#   deb_arch, rpm_arch, oci_arch               its names ("" where no folder is for it)
#   kelvoc_arch_dir                            its folder ("" likewise)
#   kelvoc_arch_flags, kelvoc_arch_gnu_flags,  its own code generation and link flags
#   kelvoc_arch_linker_flags
#   kelvoc_tracee                              the tracer's files for it, in its folder
#   freestanding_possible, freestanding_needs  whether the freestanding build can be made, and
#   freestanding_this                          what it needs and what this is, for messages
include(CheckCXXSourceCompiles)
include(${CMAKE_CURRENT_LIST_DIR}/architecture-table.cmake)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
set(kelvoc_arch_dir "")
set(deb_arch "")
set(rpm_arch ${processor})
set(oci_arch "")
set(known "")
foreach(row IN LISTS kelvoc_table_rows)
  kelvoc_table_row(${row} this)
  list(APPEND known ${this_deb})
  if(deb_arch OR NOT CMAKE_SIZEOF_VOID_P EQUAL this_pointer
     OR NOT processor MATCHES "^(${this_processors})$")
    continue()
  endif()
  set(matches TRUE)
  if(NOT this_condition STREQUAL "")
    # Only the preprocessor's answer matters: compiled, not linked.
    string(MAKE_C_IDENTIFIER "KELVOC_COMPILER_${this_deb}" check)
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    check_cxx_source_compiles("#if !(${this_condition})\n#error\n#endif\nint main() { return 0; }"
      ${check})
    unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
    set(matches ${${check}})
  endif()
  if(matches)
    set(kelvoc_arch_dir ${kelvoc_facts}/${this_deb})
    set(deb_arch ${this_deb})
    set(rpm_arch ${this_rpm})
    set(oci_arch ${this_oci})
    set(kelvoc_arch_flags ${this_flags})
    set(kelvoc_arch_gnu_flags ${this_gnu_flags})
    set(kelvoc_arch_linker_flags ${this_linker_flags})
    set(kelvoc_arch_clang "${this_clang_bytes}")
    list(TRANSFORM this_tracee PREPEND ${kelvoc_arch_dir}/)
    set(kelvoc_tracee ${this_tracee})
  endif()
endforeach()

set(freestanding_possible FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND deb_arch
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  set(freestanding_possible TRUE)
endif()
list(JOIN known ", " known)
set(freestanding_needs "Linux on one of the architectures of arch/ (${known}), \
and GCC or Clang")
math(EXPR pointer_bits "8 * ${CMAKE_SIZEOF_VOID_P}")
set(freestanding_this "${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR} with \
${CMAKE_CXX_COMPILER_ID} making ${pointer_bits}-bit code")
if(NOT deb_arch)
  string(APPEND freestanding_this ", for an ABI or byte order that arch/ has no folder for")
endif()
# An architecture that Clang does not build says why in its facts (clang_bytes none: <why>).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND kelvoc_arch_clang MATCHES "^none:[ \t]*(.*)$")
  set(freestanding_possible FALSE)
  string(APPEND freestanding_this ", which does not build ${deb_arch}: ${CMAKE_MATCH_1}")
endif()
