#include "platform.h"

#include "sys.h"

void make_file_size_limit_an_ordinary_failure() {
  static_cast<void>(sys::ignore_file_size_signal());
}

void open_closed_standard_streams() {
  // One poll with no events and no timeout asks about all three descriptors in a single system
  // call. An open descriptor comes back without POLLNVAL. A closed one comes back with it, but so
  // does an open O_PATH one, and with fewer than three descriptors allowed the poll fails: for
  // each descriptor poll did not vouch for, ask again on its own before putting anything there.
  sys::PollFd streams[] = {{.fd = 0, .events = 0, .revents = 0},
                           {.fd = 1, .events = 0, .revents = 0},
                           {.fd = 2, .events = 0, .revents = 0}};
  const bool polled = sys::poll(streams, 3, 0) >= 0;
  for (const sys::PollFd& stream : streams) {
    if (polled && (stream.revents & sys::kPollNval) == 0) {
      continue;
    }
    if (sys::descriptor_flags(stream.fd) != -sys::kEbadf) {
      continue;
    }
    // Every lower number is open by now, so open takes exactly this one. If open fails, the
    // next one would land on the wrong number: leave the rest as they are.
    if (sys::open_read_write("/dev/null") != stream.fd) {
      return;
    }
  }
}

namespace {

// Sleeps in a poll until `fd` can take more bytes. False when the poll itself fails.
bool poll_until_writable(int fd) {
  sys::PollFd stream{.fd = fd, .events = sys::kPollOut, .revents = 0};
  int result = 0;
  while ((result = sys::poll(&stream, 1, -1)) < 0) {
    if (result != -sys::kEintr) {
      return false;
    }
  }
  return true;
}

// Sleeps in a select until `fd` can take more bytes. False when the select itself fails.
bool select_until_writable(int fd) {
  long result = 0;
  do {
    result = sys::select_writable(fd);
  } while (result == -sys::kEintr);
  return result >= 0;
}

// Sleeps until `fd` can take more bytes. False when the wait itself fails.
//
// A poll of more descriptors than the soft open-file limit fails with EINVAL, however open they
// are (the kernel's do_sys_poll holds nfds to RLIMIT_NOFILE): under a limit of 0 nothing can be
// polled. A select's count is held to the size of the descriptor table instead (core_sys_select
// cuts it down to max_fds), whatever the limit, so a select still waits there. It also stands in
// where a seccomp filter refuses the poll (ENOSYS, EPERM). The poll stays first, so that nothing
// changes where it works.
bool wait_until_writable(int fd) { return poll_until_writable(fd) || select_until_writable(fd); }

// A broken pipe ends the process by SIGPIPE, as the caller expects of a program whose reader has
// gone, even when SIGPIPE was ignored or blocked by whoever started us. None of these calls can
// fail for SIGPIPE, so their results are not looked at.
[[noreturn]] void die_of_broken_pipe() {
  static_cast<void>(sys::default_signal(sys::kSigpipe));
  // A SIGPIPE left pending by the failed write while blocked is delivered here.
  static_cast<void>(sys::unblock_signal(sys::kSigpipe));
  static_cast<void>(sys::raise_signal(sys::kSigpipe));
  // Still here: the kernel drops a default-action signal to the first process of a PID namespace,
  // even one it sends itself. End with the status a shell gives a death by SIGPIPE.
  sys::exit(128 + sys::kSigpipe);
}

}  // namespace

WriteResult write_all(OutputStream out, const char* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const long result = sys::write(out.fd, data + written, size - written);
    if (result > 0) {
      written += static_cast<size_t>(result);
      continue;
    }
    // A write that takes nothing and reports no error would take nothing again: give up on it.
    if (result == 0) {
      return {.bytes = written, .error = sys::kEio};
    }
    const int error = static_cast<int>(-result);
    if (error == sys::kEintr || (error == sys::kEagain && wait_until_writable(out.fd))) {
      continue;
    }
    if (error == sys::kEpipe) {
      die_of_broken_pipe();
    }
    return {.bytes = written, .error = error};
  }
  return {.bytes = written, .error = 0};
}
