# cmake --build build --target image: kelvoc as an OCI image layout in build/image, tagged `latest`
# (cmake/image.cmake says what is in it), one image for each architecture this machine can build:
# this build's, and, beside a native build, each other one whose cross compiler is installed, each
# built in a directory of its own under build/image-builds. The time in it is SOURCE_DATE_EPOCH's
# when set at build time, else the changelog's, as for the packages.
if(oci_arch)
  set(image_platforms "${oci_arch}=$<TARGET_FILE:kelvoc>")
  set(image_depends kelvoc)
  if(NOT CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    foreach(row IN LISTS all_architectures)
      string(REPLACE ":" ";" row ${row})
      list(GET row 0 oci)
      list(GET row 1 triplet)
      set(toolchain ${PROJECT_SOURCE_DIR}/cmake/${triplet}.cmake)
      if(triplet STREQUAL kelvoc_triplet OR NOT EXISTS ${toolchain})
        continue()
      endif()
      find_program(KELVOC_CROSS_${triplet} ${triplet}-g++)
      if(NOT KELVOC_CROSS_${triplet})
        continue()
      endif()
      set(dir ${CMAKE_BINARY_DIR}/image-builds/${triplet})
      ExternalProject_Add(image_${triplet}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target kelvoc
        INSTALL_COMMAND ""
        BUILD_ALWAYS TRUE
        EXCLUDE_FROM_ALL TRUE)
      list(APPEND image_platforms "${oci}=${dir}/kelvoc")
      list(APPEND image_depends image_${triplet})
    endforeach()
  endif()
  list(JOIN image_platforms "," image_platforms)
  add_custom_target(image
    COMMAND ${CMAKE_COMMAND} -DOUT=${CMAKE_BINARY_DIR}/image "-DPLATFORMS=${image_platforms}"
      -DEPOCH=${KELVOC_RELEASE_EPOCH} -P ${PROJECT_SOURCE_DIR}/cmake/image.cmake
    DEPENDS ${image_depends}
    VERBATIM
    COMMENT "Writing the OCI image layout build/image")
endif()
