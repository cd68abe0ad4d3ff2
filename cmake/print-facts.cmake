# Prints the facts KEYS (blanks between) of every architecture, as cmake/architecture-table.cmake
# reads them for the build, a line an architecture, for CI's scripts (.ci/architectures runs it):
#
#   cmake -D "KEYS=deb triplet" [-D SEPARATOR=tab] -P cmake/print-facts.cmake
#
# A fact that is not there prints as "-", and one that says none ("none: <why>") as "none"; with
# SEPARATOR=tab the facts are separated by tabs and each printed whole, reason and blanks, and
# without it a fact with a blank is an error. Output is only printed once every file has been read.
cmake_minimum_required(VERSION 3.21...4.3)
include(${CMAKE_CURRENT_LIST_DIR}/architecture-table.cmake)

string(REGEX REPLACE "[ \t]+" ";" keys "${KEYS}")
foreach(key IN LISTS keys)
  if(NOT key IN_LIST kelvoc_fact_keys)
    message(FATAL_ERROR "arch/schema.txt has no key ${key}")
  endif()
endforeach()
set(separator " ")
if(SEPARATOR STREQUAL "tab")
  set(separator "\t")
endif()

set(lines "")
foreach(deb IN LISTS kelvoc_table_rows)
  set(line "")
  set(between "")
  foreach(key IN LISTS keys)
    set(value "${kelvoc_fact_${deb}_${key}}")
    if(NOT separator STREQUAL "\t")
      if(value MATCHES "^none:")
        set(value none)
      elseif(value MATCHES "[ \t]")
        message(FATAL_ERROR "arch/${deb}/facts.txt: ${key} holds blanks: ask for it with --tab")
      endif()
    endif()
    string(APPEND line "${between}${value}")
    set(between "${separator}")
  endforeach()
  string(APPEND lines "${line}\n")
endforeach()
file(APPEND /dev/stdout "${lines}")
