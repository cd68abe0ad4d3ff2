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
  // A descriptor on another number, where every lower one is open, is none the kernel would give:
  // it is closed again, so that nothing writes into a descriptor that was never looked at.
  const int opened = sys::open_device("/dev/null");
  if (opened != fd) {
    if (opened >= 0) {
      static_cast<void>(sys::close(opened));
    }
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
  // A count of 0 says that no descriptor has anything to report, so there is nothing to look at.
  const int reported = sys::poll(streams, 3, 0);
  if (reported == 0 ||
      (reported > 0 &&
       ((streams[0].revents | streams[1].revents | streams[2].revents) & sys::kPollNval) == 0)) {
    return;
  }
  repair_standard_streams(streams, reported > 0);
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

// The largest errno the kernel reports.
constexpr long kMostErrno = 4095;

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

// Sleeps for kPauseMs, in a call of its own, not the wait's. A pause is only as long as the clock
// says: one that ended sooner (a filter or a tracer can make the sleep answer at once, as it can
// the wait) counts as an interruption, so that rounds of wake without room are slowed by real
// pauses or bounded, whatever the calls answer. False when it cannot sleep.
bool pause(Retries& retries) {
  sys::Instant deadline{};
  if (sys::read_clock(deadline) < 0) {
    return false;
  }
  deadline.nanoseconds += kPauseMs * 1000000L;
  if (deadline.nanoseconds >= 1000000000L) {
    deadline.nanoseconds -= 1000000000L;
    ++deadline.seconds;
  }
  const int slept = sys::sleep_until(deadline);
  sys::Instant now{};
  if ((slept < 0 && slept != -sys::kEintr) || sys::read_clock(now) < 0) {
    return false;
  }
  const bool whole = now.seconds > deadline.seconds ||
                     (now.seconds == deadline.seconds && now.nanoseconds >= deadline.nanoseconds);
  return whole || retries.may_retry();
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
//
// The signal comes from the kernel, which sends SIGPIPE to the writer with every write to a broken
// pipe: the same write is made again. A signal of kelvoc's own would need its process id, which
// getpid reports as a filter or a tracer tells it, and a wrong id would signal someone else.
[[noreturn]] void die_of_broken_pipe(OutputStream out, const char* data, size_t size) {
  static_cast<void>(sys::default_signal(sys::kSigpipe));
  // A SIGPIPE left pending by the failed write while blocked is delivered here.
  static_cast<void>(sys::unblock_signal(sys::kSigpipe));
  static_cast<void>(sys::write(out.fd, data, size));
  // Still here: the kernel drops a default-action signal to the first process of a PID namespace.
  // End with the status a shell gives a death by SIGPIPE.
  sys::exit(128 + sys::kSigpipe);
}

// The rest of a write whose first call, with `result`, did not take all of it.
[[gnu::cold, gnu::noinline]] WriteResult go_on_writing(OutputStream out, const char* data,
                                                       size_t size, long result) {
  size_t written = 0;
  Retries retries;
  for (;;) {
    // A write that took nothing and reported no error would take nothing again; one that says it
    // took more than it was handed is an answer no kernel gives. Either ends the write.
    if (result == 0 || (result > 0 && static_cast<size_t>(result) > size - written)) {
      return {.bytes = written, .error = sys::kEio};
    }
    if (result > 0) {
      written += static_cast<size_t>(result);
      if (written == size) {
        return {.bytes = written, .error = 0};
      }
      retries = Retries{};
    } else {
      // Past the kernel's errors (-4095 to -1) a result is no errno: a failed write all the same.
      const int error = result >= -kMostErrno ? static_cast<int>(-result) : sys::kEio;
      if (error == sys::kEpipe) {
        die_of_broken_pipe(out, data + written, size - written);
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
