# A static musl toolchain is g++ driven by musl's specs file, with musl's headers and libc.a: found
# when a small C++ program builds and links statically with it (for KELVOC_LIBC=musl, and for the
# benchmark's musl row). Debian puts musl for each architecture in /usr/lib/<tuple>, its multiarch
# tuple with musl for gnu (x86_64-linux-musl, aarch64-linux-musl, i386-linux-musl, ...), both
# natively and for a cross build's target; the compiler says the tuple of the code it makes.
# Sets musl_found, and musl_looked_in, the directories searched, for messages. The check runs again
# whenever the specs file found changes.
set(musl_looked_in "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(tuple IN ITEMS ${multiarch} ${machine})
    string(REPLACE "-gnu" "-musl" tuple ${tuple})
    list(APPEND musl_looked_in /usr/lib/${tuple})
  endforeach()
  if(NOT CMAKE_CROSSCOMPILING)
    list(APPEND musl_looked_in /usr/lib/musl/lib /usr/local/musl/lib)
  endif()
  list(REMOVE_DUPLICATES musl_looked_in)
  find_file(KELVOC_MUSL_SPECS musl-gcc.specs PATHS ${musl_looked_in}
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
list(JOIN musl_looked_in ", " musl_looked_in)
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
