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
    foreach(deb IN LISTS kelvoc_table_rows)
      set(triplet ${kelvoc_fact_${deb}_triplet})
      if(deb STREQUAL deb_arch)
        continue()
      endif()
      find_program(KELVOC_CROSS_${deb} ${triplet}-g++)
      if(NOT KELVOC_CROSS_${deb})
        continue()
      endif()
      set(dir ${CMAKE_BINARY_DIR}/image-builds/${deb})
      ExternalProject_Add(image_${deb}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${dir}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/cross.cmake
          -DKELVOC_ARCH=${deb} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${dir} --target kelvoc
        INSTALL_COMMAND ""
        BUILD_ALWAYS TRUE
        EXCLUDE_FROM_ALL TRUE)
      list(APPEND image_platforms "${kelvoc_fact_${deb}_oci}=${dir}/kelvoc")
      list(APPEND image_depends image_${deb})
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
