#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

void open_standard_streams() {
  // One poll with no events and no timeout asks about all three descriptors in a single system
  // call: a closed one comes back as POLLNVAL.
  pollfd streams[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(streams, 3, 0) < 0) {
    return;
  }
  for (const pollfd& stream : streams) {
    // Every lower number is open by now, so open takes exactly this one. If open fails, the
    // next one would land on the wrong number: leave the rest as they are.
    if ((stream.revents & POLLNVAL) != 0 && open("/dev/null", O_RDWR) != stream.fd) {
      return;
    }
  }
}

namespace {

// Sleeps until `fd` can take more bytes. False when the wait itself fails.
bool wait_until_writable(int fd) {
  pollfd stream{fd, POLLOUT, 0};
  while (poll(&stream, 1, -1) < 0) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// A broken pipe ends the process by SIGPIPE, as the caller expects of a program whose reader has
// gone, even when SIGPIPE was ignored or blocked by whoever started us. None of these calls can
// fail for SIGPIPE, so their results are not looked at.
void die_of_broken_pipe() {
  static_cast<void>(signal(SIGPIPE, SIG_DFL));
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  // A SIGPIPE left pending by the failed write while blocked is delivered here.
  sigprocmask(SIG_UNBLOCK, &broken_pipe, nullptr);
  static_cast<void>(raise(SIGPIPE));
}

}  // namespace

WriteResult write_all(OutputStream out, const char* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t result = write(out.fd, data + written, size - written);
    if (result > 0) {
      written += static_cast<size_t>(result);
      continue;
    }
    // A write that takes nothing and reports no error would take nothing again: give up on it.
    if (result == 0) {
      return {written, EIO};
    }
    const int error = errno;
    if (error == EINTR || (error == EAGAIN && wait_until_writable(out.fd))) {
      continue;
    }
    if (error == EPIPE) {
      die_of_broken_pipe();
    }
    return {written, error};
  }
  return {written, 0};
}
