#include "platform.h"

#include "sys.h"

// The ordinary run, with the three streams open and a write that takes the whole line, makes its
// calls and little else. Each of its three steps is flattened: the system calls it makes are
// inlined into it, where a compiler optimising for size would otherwise call a wrapper of a few
// instructions (as GCC and Clang each do for some architectures). What is done when something is
// off (a closed stream, a write that falls short or fails) stands in functions of its own, kept
// cold and out of line, out of its way.

[[gnu::flatten]] void make_file_size_limit_an_ordinary_failure() {
  static_cast<void>(sys::ignore_file_size_signal());
}

namespace {

// Puts the null device on `fd`, the lowest closed number. False where it could not: the open
// failed, or what /dev/null names is not the null device (in a root made without devices it can
// be a file, and a sandbox can put a terminal there), which is closed again: the line must not go
// into it.
bool put_null_device_on(int fd) {
  if (sys::open_device("/dev/null") != fd) {
    return false;
  }
  if (sys::is_null_device(fd) == 1) {
    return true;
  }
  static_cast<void>(sys::close(fd));
  return false;
}

// Puts the null device on each of the three descriptors that is closed, asking each that the poll
// did not vouch for again on its own: the poll also answers POLLNVAL for an open O_PATH
// descriptor, and fails outright with fewer than three descriptors allowed.
[[gnu::cold, gnu::noinline]] void repair_standard_streams(const sys::PollFd* streams, bool polled) {
  for (int fd = 0; fd < 3; ++fd) {
    if (polled && (streams[fd].revents & sys::kPollNval) == 0) {
      continue;
    }
    if (sys::descriptor_flags(fd) != -sys::kEbadf) {
      continue;
    }
    // Every lower number is open by now, so open takes exactly this one. Where the null device
    // cannot be put there, the next one would land on the wrong number: leave the rest as they
    // are.
    if (!put_null_device_on(fd)) {
      return;
    }
  }
}

}  // namespace

[[gnu::flatten]] void open_closed_standard_streams() {
  // One poll with no events and no timeout asks about all three descriptors in a single system
  // call. An open descriptor comes back without POLLNVAL; where none has it, one look at the three
  // answers says so. The table is filled in entry by entry: from one initialiser of the whole
  // table, a compiler may copy a constant with a call of memcpy.
  sys::PollFd streams[3];
  streams[0] = {.fd = 0, .events = 0, .revents = 0};
  streams[1] = {.fd = 1, .events = 0, .revents = 0};
  streams[2] = {.fd = 2, .events = 0, .revents = 0};
  const bool polled = sys::poll(streams, 3, 0) >= 0;
  if (polled &&
      ((streams[0].revents | streams[1].revents | streams[2].revents) & sys::kPollNval) == 0) {
    return;
  }
  repair_standard_streams(streams, polled);
}

namespace {

// kelvoc installs no signal handler, so the kernel never interrupts its calls: an EINTR comes from
// a seccomp filter or a tracer. One that answers EINTR for ever would keep kelvoc busy for ever;
// past this many interruptions with no byte written, the write gives up instead.
constexpr int kMostInterruptions = 64;

// The pause before another wait, where the last one woke with no room. It keeps a wait that cannot
// tell room from an error to a few calls every so often, and the line then goes out at most this
// long after the room appears.
constexpr int kPauseMs = 10;

// Where a write stands that one call did not finish.
struct Retries {
  int interruptions = 0;  // since the last byte written
  bool woken = false;     // the last write came right after a wake

  // Whether a call that was interrupted may be made again, counting the interruption.
  bool may_retry() { return ++interruptions < kMostInterruptions; }
  [[nodiscard]] bool interrupted_too_often() const { return interruptions >= kMostInterruptions; }
};

// Sleeps in a poll until `fd` can take more bytes, or until something else wakes it. False when
// the poll itself fails.
bool poll_until_writable(int fd, Retries& retries) {
  sys::PollFd stream{.fd = fd, .events = sys::kPollOut, .revents = 0};
  int result = 0;
  while ((result = sys::poll(&stream, 1, -1)) == -sys::kEintr && retries.may_retry()) {
  }
  return result >= 0;
}

// Sleeps in a select until `fd` can take more bytes, or has an error. False when the select itself
// fails.
bool select_until_writable(int fd, Retries& retries) {
  long result = 0;
  while ((result = sys::select_writable(fd)) == -sys::kEintr && retries.may_retry()) {
  }
  return result >= 0;
}

// Sleeps for kPauseMs, in a call of its own, not the wait's: a filter that makes the wait answer at
// once cannot make the pause do so too. False when it cannot sleep.
bool pause(Retries& retries) {
  const int result = sys::sleep(kPauseMs);
  return result >= 0 || (result == -sys::kEintr && retries.may_retry());
}

// Sleeps until `fd` may take more bytes. False when it cannot wait.
//
// A poll of more descriptors than the soft open-file limit fails with EINVAL, however open they
// are (the kernel's do_sys_poll holds nfds to RLIMIT_NOFILE): under a limit of 0 nothing can be
// polled. A select's count is held to the size of the descriptor table instead (core_sys_select
// cuts it down to max_fds), whatever the limit, so a select still waits there. It also stands in
// where a seccomp filter refuses the poll (ENOSYS, EPERM). The poll stays first, so that nothing
// changes where it works.
//
// A wake is no promise of room: a poll also wakes for an error or a hang-up alone (a socket's
// error queue, a peer that shut its end), and a select counts those as room. The write after a
// wake comes at once, so that a reader gone ends the program at once; where that write finds no
// room either, the next wait would wake at once again, so it comes after a pause. A poll given up
// for its interruptions is not followed by a select.
bool wait_for_room(int fd, Retries& retries) {
  if (retries.woken && !pause(retries)) {
    return false;
  }
  retries.woken = poll_until_writable(fd, retries) ||
                  (!retries.interrupted_too_often() && select_until_writable(fd, retries));
  return retries.woken;
}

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

// The rest of a write whose first call, with `result`, did not take all of it.
[[gnu::cold, gnu::noinline]] WriteResult go_on_writing(OutputStream out, const char* data,
                                                       size_t size, long result) {
  size_t written = 0;
  Retries retries;
  for (;;) {
    if (result > 0) {
      written += static_cast<size_t>(result);
      if (written == size) {
        return {.bytes = written, .error = 0};
      }
      retries = Retries{};
    } else if (result == 0) {
      // A write that takes nothing and reports no error would take nothing again: give up on it.
      return {.bytes = written, .error = sys::kEio};
    } else {
      const int error = static_cast<int>(-result);
      if (error == sys::kEpipe) {
        die_of_broken_pipe();
      }
      const bool again = (error == sys::kEintr && retries.may_retry()) ||
                         (error == sys::kEagain && wait_for_room(out.fd, retries));
      if (!again) {
        return {.bytes = written, .error = error};
      }
    }
    result = sys::write(out.fd, data + written, size - written);
  }
}

}  // namespace

[[gnu::flatten]] WriteResult write_all(OutputStream out, const char* data, size_t size) {
  const long result = sys::write(out.fd, data, size);
  if (result >= 0 && static_cast<size_t>(result) == size) {
    return {.bytes = size, .error = 0};
  }
  return go_on_writing(out, data, size, result);
}
