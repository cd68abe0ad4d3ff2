# kelvoc as an image FROM scratch: the executable alone, as /kelvoc, and its entry point. Build it
# from a build directory with docker, podman or buildah, for example
#   podman build --file ../Containerfile --tag kelvoc .
FROM scratch
COPY kelvoc /kelvoc
ENTRYPOINT ["/kelvoc"]
