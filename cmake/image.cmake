# Writes kelvoc as an OCI image layout: cmake -P image.cmake, with
#   OUT        the directory to write (made anew)
#   PLATFORMS  PLATFORM=EXECUTABLE,... with PLATFORM as OCI names it: an architecture (amd64,
#              arm64, 386, ...), and for arm its variant after a slash (arm/v7, arm/v5)
#   EPOCH      the time of the layer's file and of each image's creation, in seconds since 1970,
#              unless SOURCE_DATE_EPOCH is set
# Each image is FROM scratch: one layer holding only the executable, as /kelvoc, mode 0755, owner
# 0:0; its entry point is the executable, with no shell, no other file and no environment. The
# images are gathered in one image index, tagged `latest`. Every byte follows from the
# executables and EPOCH, so the same inputs give the same layout.
# file(COPY_FILE) is 3.21; the policies are those of the newest CMake tried, 4.3.
cmake_minimum_required(VERSION 3.21...4.3)

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(EPOCH $ENV{SOURCE_DATE_EPOCH})
endif()
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})  # the time string(TIMESTAMP) gives
string(REPLACE "," ";" PLATFORMS "${PLATFORMS}")
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
set(work ${OUT}.parts)
file(REMOVE_RECURSE ${OUT} ${work})
file(MAKE_DIRECTORY ${OUT}/blobs/sha256 ${work})

# Stores a file as a blob, by the SHA-256 of its bytes, and sets `descriptor` to its descriptor.
function(add_blob file media_type)
  file(SHA256 ${file} digest)
  file(SIZE ${file} size)
  file(COPY_FILE ${file} ${OUT}/blobs/sha256/${digest})
  set(descriptor
    "{\"mediaType\":\"${media_type}\",\"digest\":\"sha256:${digest}\",\"size\":${size}" PARENT_SCOPE)
endfunction()

# Runs a command, and stops with its output when it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${ARGN}: ${out}")
  endif()
endfunction()

set(manifests "")
foreach(platform IN LISTS PLATFORMS)
  string(REPLACE "=" ";" platform ${platform})
  list(GET platform 0 name)
  list(GET platform 1 executable)
  # The architecture, and the variant where there is one, as both the image's config and the
  # index's platform name them.
  string(REPLACE "/" ";" name_parts ${name})
  list(GET name_parts 0 arch)
  set(platform_fields "\"architecture\":\"${arch}\",\"os\":\"linux\"")
  list(LENGTH name_parts name_length)
  if(name_length GREATER 1)
    list(GET name_parts 1 variant)
    string(APPEND platform_fields ",\"variant\":\"${variant}\"")
  endif()
  string(MAKE_C_IDENTIFIER ${name} dir)
  set(dir ${work}/${dir})
  file(MAKE_DIRECTORY ${dir}/root)
  file(COPY_FILE ${executable} ${dir}/root/kelvoc)

  # A tar of 512-byte records, not padded to tar's default of 10 KiB, then gzip with no name or
  # time of its own.
  run(tar --create --format=ustar --blocking-factor=1 --owner=0 --group=0 --numeric-owner
    --mode=0755 --mtime=@${EPOCH} --file=${dir}/layer.tar --directory=${dir}/root kelvoc)
  run(gzip -9 -n -k ${dir}/layer.tar)
  file(SHA256 ${dir}/layer.tar diff_id)
  add_blob(${dir}/layer.tar.gz application/vnd.oci.image.layer.v1.tar+gzip)
  set(layer "${descriptor}}")

  file(WRITE ${dir}/config.json "{\"created\":\"${created}\",${platform_fields},\
\"config\":{\"Entrypoint\":[\"/kelvoc\"]},\
\"rootfs\":{\"type\":\"layers\",\"diff_ids\":[\"sha256:${diff_id}\"]}}")
  add_blob(${dir}/config.json application/vnd.oci.image.config.v1+json)
  set(config "${descriptor}}")

  file(WRITE ${dir}/manifest.json "{\"schemaVersion\":2,\
\"mediaType\":\"application/vnd.oci.image.manifest.v1+json\",\"config\":${config},\
\"layers\":[${layer}]}")
  add_blob(${dir}/manifest.json application/vnd.oci.image.manifest.v1+json)
  list(APPEND manifests
    "${descriptor},\"platform\":{${platform_fields}}}")
endforeach()

list(JOIN manifests "," manifests)
file(WRITE ${work}/index.json "{\"schemaVersion\":2,\
\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\"manifests\":[${manifests}]}")
add_blob(${work}/index.json application/vnd.oci.image.index.v1+json)
file(WRITE ${OUT}/index.json "{\"schemaVersion\":2,\
\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\"manifests\":[${descriptor},\
\"annotations\":{\"org.opencontainers.image.ref.name\":\"latest\"}}]}")
file(WRITE ${OUT}/oci-layout "{\"imageLayoutVersion\":\"1.0.0\"}")
file(REMOVE_RECURSE ${work})
