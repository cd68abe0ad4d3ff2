# A static musl toolchain is g++ driven by musl's specs file, with musl's headers and libc.a: found
# when a small C++ program builds and links statically with it (for KELVOC_LIBC=musl, and for the
# benchmark's musl row). The check runs again whenever the specs file found changes.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CROSSCOMPILING)
  find_file(KELVOC_MUSL_SPECS musl-gcc.specs
    PATHS /usr/lib/x86_64-linux-musl /usr/lib/musl/lib /usr/local/musl/lib
    NO_DEFAULT_PATH)
endif()
set(musl_found FALSE)
if(KELVOC_MUSL_SPECS)
  string(MAKE_C_IDENTIFIER "KELVOC_MUSL_WORKS_${KELVOC_MUSL_SPECS}" musl_check)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-specs=${KELVOC_MUSL_SPECS}")
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)  # the flags above reach the link too
  check_cxx_source_compiles("#include <unistd.h>\nint main() { return (int)write(1, \"\", 0); }"
    ${musl_check})
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(musl_found ${${musl_check}})
endif()
