# Install and packages: what `cmake --install` puts where, and the .deb and .rpm that cpack makes
# of it, from the files in packaging/. The executable is stripped when linked, so what is installed
# is what was built and tested. The man page and the changelog are installed gzipped with no name
# or time stamp, so that the same sources give the same bytes. The copyright file is LICENSE in
# Debian's machine-readable format.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kelvoc)

# The top entry of the changelog names the version and the date of the release, as Debian's tools
# read them: the version must be the project's, and the date is the time the packages' files
# carry unless SOURCE_DATE_EPOCH says otherwise, so that the packages need no version control.
# GNU date reads the trailer's date, as written there.
file(STRINGS packaging/changelog changelog_lines)
list(GET changelog_lines 0 changelog_top)
if(NOT changelog_top MATCHES "^kelvoc \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The changelog's top entry, '${changelog_top}', is not for version "
    "${PROJECT_VERSION}, the project's.")
endif()
set(release_date "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  ((...), ([0-9]+) (...) ([0-9]+) [0-9:]+ [-+][0-9]+)$")
    set(release_date ${CMAKE_MATCH_1})
    set(weekday ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
    set(month_name ${CMAKE_MATCH_4})
    set(year ${CMAKE_MATCH_5})
    break()
  endif()
endforeach()
if(NOT release_date)
  message(FATAL_ERROR "The changelog's top entry has no trailer line with its date.")
endif()
# COMMAND_ERROR_IS_FATAL is 3.19.
execute_process(COMMAND date --utc --date=${release_date} +%s
  OUTPUT_VARIABLE KELVOC_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

# The man page's date is the release's month, in English whatever the locale.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date --utc --date=${release_date} "+%B %Y"
  OUTPUT_VARIABLE release_month OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/kelvoc.1.in kelvoc.1 @ONLY)
configure_file(packaging/changelog changelog COPYONLY)
foreach(file kelvoc.1 changelog)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9 -n -k -f ${file}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
endforeach()
add_custom_target(kelvoc_docs ALL DEPENDS kelvoc.1.gz changelog.gz)

file(READ LICENSE license_text)
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")  # an empty line is " ."
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
configure_file(packaging/copyright.in copyright @ONLY)

install(TARGETS kelvoc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelvoc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT program)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${doc_dir} COMPONENT program)
# Read by Debian's package checker only, so the .deb carries it and the .rpm does not.
install(FILES packaging/kelvoc.lintian-overrides RENAME kelvoc
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT lintian)

set(CPACK_PACKAGE_NAME kelvoc)
set(CPACK_PACKAGE_VENDOR "kelvoc developers")
set(CPACK_PACKAGE_CONTACT "kelvoc developers <kelvoc@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description, in lines short enough for both distributions' checkers.
set(CPACK_PACKAGE_DESCRIPTION [[
kelvoc writes the line 'hi this is client' to standard output in a single
write and exits with status 0. When that write fails with EPIPE, as on a
pipe whose reader has gone, it ends by SIGPIPE, whatever signal state it
inherited. It ignores its arguments and environment, never reads standard
input and never writes to standard error. It is one small static executable
that needs no shared library.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # stripped when linked already

# The packages are named for the machine built for, never for the build machine (cpack's default):
# by the architecture table, else by the compiler's multiarch tuple (with the flags it builds with:
# -m32, -mx32 and the like): Debian's name for it as dpkg-architecture gives it, and the processor's
# name (uname -m's, or the toolchain file's), which RPM names most machines by, where it is the
# tuple's. Without a name, cpack makes no package of that kind, and says why.
set(no_deb_reason "")
set(no_rpm_reason "")
if(NOT deb_arch)
  separate_arguments(target_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  if(CMAKE_CXX_COMPILER_TARGET AND CMAKE_CXX_COMPILE_OPTIONS_TARGET)
    list(APPEND target_flags "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${target_flags} -print-multiarch
    OUTPUT_VARIABLE tuple OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  find_program(KELVOC_DPKG_ARCHITECTURE dpkg-architecture)
  if(tuple AND KELVOC_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${KELVOC_DPKG_ARCHITECTURE} -t${tuple} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT tuple)
    set(no_deb_reason "${CMAKE_CXX_COMPILER} does not say its multiarch tuple")
  elseif(NOT KELVOC_DPKG_ARCHITECTURE)
    set(no_deb_reason "no dpkg-architecture to name ${tuple} (on Debian: apt-get install dpkg-dev)")
  elseif(NOT deb_arch)
    set(no_deb_reason "dpkg-architecture has no name for ${tuple}")
  endif()
  # The tuple's processor as RPM writes it (ppc64 for powerpc64); x32 has no name in RPM.
  string(REGEX REPLACE "-.*" "" tuple_processor "${tuple}")
  string(REGEX REPLACE "^powerpc" "ppc" tuple_processor "${tuple_processor}")
  if(tuple AND (NOT tuple_processor STREQUAL rpm_arch OR tuple MATCHES "x32$"))
    set(no_rpm_reason "the processor's name, ${rpm_arch}, is not RPM's for ${tuple}")
  endif()
  foreach(kind deb rpm)
    if(no_${kind}_reason)
      message(STATUS "kelvoc packages: no .${kind}: ${no_${kind}_reason}")
    else()
      message(STATUS "kelvoc packages: the .${kind} is for ${${kind}_arch}, named from ${tuple}")
    endif()
  endforeach()
endif()

# What each kind of package holds: the .deb every component, the .rpm all but lintian's file.
# Without SOURCE_DATE_EPOCH, the packages take the changelog's date for theirs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/package-contents.cmake)
configure_file(packaging/package-contents.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${rpm_arch})
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_AUTOREQ OFF)  # static: nothing but rpmlib's own features is required
# The directories of the file system belong to the system's own packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/man /usr/share/man/man1)
set(rpm_contact "${CPACK_PACKAGE_CONTACT}")
configure_file(packaging/rpm-changelog.in rpm-changelog @ONLY)
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)
# With SOURCE_DATE_EPOCH set, the build time and every file time are that time.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define packager ${CPACK_PACKAGE_CONTACT}")
include(CPack)
