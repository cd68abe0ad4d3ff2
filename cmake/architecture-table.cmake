# Reads the facts of every architecture, arch/<deb>/facts.txt, with the keys and defaults of
# arch/schema.txt, which says what each key means and the rules of the files, for the build and
# the toolchain files:
#   kelvoc_table_rows                 every architecture's Debian name, in the schema's order
#   kelvoc_table_row(deb prefix)      sets <prefix>_<key> to each fact of an architecture: "" where
#                                     it is not there, and a list's commas made a CMake list
# A file that breaks a rule of the schema (a key it does not have, a key twice or with no value, a
# required key missing, a none without its why) stops configure, naming the file and the key.
# CI's scripts read the facts through this reader too (cmake/print-facts.cmake).
include_guard(GLOBAL)
get_filename_component(kelvoc_facts_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(kelvoc_facts ${kelvoc_facts_source}/arch)

# The facts of a file, each line that is not blank or a comment ("#" at its start or alone between
# blanks) a key and its value: the keys in <out>_keys, in their order, and each value in
# <out>_<key>. The lines are taken one by one, not as a list: a value may hold a ";".
macro(kelvoc_facts_read file out)
  file(READ ${kelvoc_facts_source}/${file} _kelvoc_text)
  set(${out}_keys "")
  while(NOT _kelvoc_text STREQUAL "")
    string(FIND "${_kelvoc_text}" "\n" _kelvoc_end)
    if(_kelvoc_end EQUAL -1)
      string(LENGTH "${_kelvoc_text}" _kelvoc_end)
    endif()
    string(SUBSTRING "${_kelvoc_text}" 0 ${_kelvoc_end} _kelvoc_line)
    math(EXPR _kelvoc_end "${_kelvoc_end} + 1")
    string(SUBSTRING "${_kelvoc_text}" ${_kelvoc_end} -1 _kelvoc_text)
    string(REGEX REPLACE "^[ \t]*#.*" "" _kelvoc_line "${_kelvoc_line}")
    string(REGEX REPLACE "[ \t]+#([ \t].*)?$" "" _kelvoc_line "${_kelvoc_line}")
    string(STRIP "${_kelvoc_line}" _kelvoc_line)
    if(_kelvoc_line MATCHES "^([^ \t]+)[ \t]*(.*)$")
      if(CMAKE_MATCH_1 IN_LIST ${out}_keys)
        message(FATAL_ERROR "${file}: ${CMAKE_MATCH_1} twice")
      elseif(CMAKE_MATCH_2 STREQUAL "")
        message(FATAL_ERROR "${file}: ${CMAKE_MATCH_1} with no value")
      endif()
      list(APPEND ${out}_keys ${CMAKE_MATCH_1})
      set(${out}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endwhile()
endmacro()

kelvoc_facts_read(arch/schema.txt _kelvoc_default)
string(REGEX REPLACE "[ \t]+" ";" kelvoc_table_rows "${_kelvoc_default_order}")
set(kelvoc_fact_keys ${_kelvoc_default_keys})
list(REMOVE_ITEM kelvoc_fact_keys order)
# A file that the order does not list comes after those it lists, in the order of the names.
file(GLOB _kelvoc_files RELATIVE ${kelvoc_facts} ${kelvoc_facts}/*/facts.txt)
list(SORT _kelvoc_files)
foreach(_kelvoc_file IN LISTS _kelvoc_files)
  string(REGEX REPLACE "/facts\\.txt$" "" _kelvoc_deb ${_kelvoc_file})
  if(NOT _kelvoc_deb IN_LIST kelvoc_table_rows)
    list(APPEND kelvoc_table_rows ${_kelvoc_deb})
  endif()
endforeach()

# Each architecture's facts, as kelvoc_fact_<deb>_<key>.
foreach(_kelvoc_deb IN LISTS kelvoc_table_rows)
  set(_kelvoc_file arch/${_kelvoc_deb}/facts.txt)
  if(NOT EXISTS ${kelvoc_facts_source}/${_kelvoc_file})
    message(FATAL_ERROR "${_kelvoc_file}: missing, and arch/schema.txt lists ${_kelvoc_deb}")
  endif()
  kelvoc_facts_read(${_kelvoc_file} _kelvoc_given)
  set(_kelvoc_seen ${_kelvoc_given_keys})
  foreach(_kelvoc_key IN LISTS _kelvoc_seen)
    if(NOT _kelvoc_key IN_LIST kelvoc_fact_keys)
      message(FATAL_ERROR "${_kelvoc_file}: ${_kelvoc_key} is no key of arch/schema.txt")
    elseif(_kelvoc_default_${_kelvoc_key} STREQUAL "<file>")
      message(FATAL_ERROR "${_kelvoc_file}: ${_kelvoc_key} is the folder's name, not written in the file")
    elseif(_kelvoc_given_${_kelvoc_key} MATCHES "^none(:[ \t]*)?$")
      message(FATAL_ERROR "${_kelvoc_file}: ${_kelvoc_key} says none without why")
    endif()
  endforeach()
  foreach(_kelvoc_key IN LISTS kelvoc_fact_keys)
    set(_kelvoc_value "${_kelvoc_default_${_kelvoc_key}}")
    # Without a machine (vm_suite says none) the other vm_ keys are not there.
    if(_kelvoc_key MATCHES "^vm_" AND NOT _kelvoc_key STREQUAL "vm_suite"
       AND _kelvoc_given_vm_suite MATCHES "^none:")
      if(_kelvoc_key IN_LIST _kelvoc_seen)
        message(FATAL_ERROR "${_kelvoc_file}: ${_kelvoc_key}, where vm_suite says there is no "
          "machine")
      endif()
      set(_kelvoc_value "-")
    elseif(_kelvoc_key IN_LIST _kelvoc_seen)
      set(_kelvoc_value "${_kelvoc_given_${_kelvoc_key}}")
    elseif(_kelvoc_value STREQUAL "required")
      message(FATAL_ERROR "${_kelvoc_file}: no ${_kelvoc_key}, which arch/schema.txt requires")
    endif()
    # <key> in a default: that earlier key's value; <file>: the file's name.
    while(_kelvoc_value MATCHES "<([a-z_]+)>")
      set(_kelvoc_name ${CMAKE_MATCH_1})
      if(_kelvoc_name STREQUAL "file")
        set(_kelvoc_part ${_kelvoc_deb})
      elseif(DEFINED kelvoc_fact_${_kelvoc_deb}_${_kelvoc_name})
        set(_kelvoc_part "${kelvoc_fact_${_kelvoc_deb}_${_kelvoc_name}}")
      else()
        message(FATAL_ERROR "arch/schema.txt: the default of ${_kelvoc_key} names "
          "${_kelvoc_name}, which is no earlier key")
      endif()
      string(REPLACE "<${_kelvoc_name}>" "${_kelvoc_part}" _kelvoc_value "${_kelvoc_value}")
    endwhile()
    set(kelvoc_fact_${_kelvoc_deb}_${_kelvoc_key} "${_kelvoc_value}")
  endforeach()
  foreach(_kelvoc_key IN LISTS _kelvoc_seen)
    unset(_kelvoc_given_${_kelvoc_key})
  endforeach()
endforeach()

macro(kelvoc_table_row deb prefix)
  foreach(_kelvoc_key IN LISTS kelvoc_fact_keys)
    set(_kelvoc_field "${kelvoc_fact_${deb}_${_kelvoc_key}}")
    if(_kelvoc_field STREQUAL "-")
      set(_kelvoc_field "")
    elseif(_kelvoc_key MATCHES "flags$|^tracee$")
      string(REPLACE "," ";" _kelvoc_field "${_kelvoc_field}")
    endif()
    set(${prefix}_${_kelvoc_key} "${_kelvoc_field}")
  endforeach()
endmacro()
