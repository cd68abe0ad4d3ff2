// Included by each implementation of sys.h after its own headers: the kernel's numbers that
// sys.h states must be the ones those headers give.
#pragma once

static_assert(sys::kEintr == EINTR && sys::kEio == EIO && sys::kEbadf == EBADF &&
              sys::kEagain == EAGAIN && sys::kEpipe == EPIPE);
static_assert(sys::kSigpipe == SIGPIPE);
static_assert(sys::kPollOut == POLLOUT && sys::kPollNval == POLLNVAL);
static_assert(sizeof(sys::PollFd) == sizeof(pollfd) &&
              offsetof(sys::PollFd, fd) == offsetof(pollfd, fd) &&
              offsetof(sys::PollFd, events) == offsetof(pollfd, events) &&
              offsetof(sys::PollFd, revents) == offsetof(pollfd, revents));
