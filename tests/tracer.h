// A small ptrace tracer: follows one child from its exec to its end, records every system call it
// makes, and can make chosen calls fail or transfer less. Each fault imitates an answer the kernel
// gives for some output: a pipe or terminal that takes part of a write, a write interrupted by a
// signal handler, a full non-blocking pipe, a full disk, an I/O error, a reader that has gone (the
// failed write and the SIGPIPE that comes with it), a wait that fails; or a seccomp filter's
// refusal of a getpid or of an exit. A signal the traced program sends that could reach another
// process is never let through (the call fails with EPERM), so that a faulty program cannot harm
// the machine.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launch.h"
#include "process.h"

// The most bytes of one write that the tracer reads: a write can ask for any count.
inline constexpr size_t kMostWriteBytes = size_t{1} << 16;

struct Syscall {
  // This machine's number for the call (SYS_...), also for a process of another architecture that
  // this kernel runs too (tracee.h); -1 for a call of such a process that this machine has no
  // number for.
  long number = 0;
  std::array<unsigned long long, 6> args{};
  long result = 0;        // as the program saw it: -errno on failure
  bool answered = false;  // skipped by the tracer, which gave the result: the kernel never ran it
  // What the call was handed: bytes of write (the first kMostWriteBytes of them), path of open,
  // pollfds of poll, the write set of pselect6 (in whole words of this machine's).
  std::string memory;
};

struct Fault {
  enum class Call : std::uint8_t {
    kWrite,        // a write to `fd`
    kWaitForRoom,  // a poll or ppoll of `fd` alone for POLLOUT, or a select of it alone for writing
    kProcessId,    // a getpid
    kExitGroup,    // an exit_group
    kThreadExit,   // an exit, of the calling thread alone
    kDescriptorFlags,  // an fcntl F_GETFD of `fd`
    kPause,            // a clock_nanosleep
    kAt,     // the call at place `occurrence` after the exec (1 for the first), whatever it is
    kEvery,  // every call of `number` from place `occurrence` on, as a seccomp filter's rule
  };
  enum class Kind : std::uint8_t {
    kFail,    // skip the call and make it return -value; an EPIPE also sends SIGPIPE, as the kernel
              // does
    kLimit,   // let the kernel run the call with its byte count cut to value
    kAnswer,  // skip the call and make it return value as it is, with nothing sent along
  };
  Call call = Call::kWrite;
  int fd = 1;
  int occurrence = 1;  // 1 for the first such call, 2 for the second, ...
  Kind kind = Kind::kFail;
  long value = 0;
  long number = -1;  // of kEvery: this machine's number for the call (SYS_...)
};

// Faults on a program's writes to standard output, on its waits for room there, on its getpid, on
// its exits, on its look at a descriptor's flags and on its pauses. A wait or a pause failed with 0
// returns 0 at once, as a seccomp filter can make it; a write failed with -n says it took n bytes.
inline Fault fail_write(int occurrence, int error) {
  return {.call = Fault::Call::kWrite,
          .fd = 1,
          .occurrence = occurrence,
          .kind = Fault::Kind::kFail,
          .value = error};
}
inline Fault fail_wait(int occurrence, int error) {
  return {.call = Fault::Call::kWaitForRoom,
          .fd = 1,
          .occurrence = occurrence,
          .kind = Fault::Kind::kFail,
          .value = error};
}
inline Fault fail_getpid(int error) {
  return {.call = Fault::Call::kProcessId, .kind = Fault::Kind::kFail, .value = error};
}
inline Fault fail_exit_group(int error) {
  return {.call = Fault::Call::kExitGroup, .kind = Fault::Kind::kFail, .value = error};
}
inline Fault fail_thread_exit(int error) {
  return {.call = Fault::Call::kThreadExit, .kind = Fault::Kind::kFail, .value = error};
}
inline Fault fail_descriptor_flags(int fd, int error) {
  return {
      .call = Fault::Call::kDescriptorFlags, .fd = fd, .kind = Fault::Kind::kFail, .value = error};
}
inline Fault fail_pause(int occurrence, int error) {
  return {.call = Fault::Call::kPause,
          .occurrence = occurrence,
          .kind = Fault::Kind::kFail,
          .value = error};
}
// Answers a tracer or a seccomp filter can give to any call: the call at one place of the run, and
// every call of one number from a place on.
inline Fault answer_at(int place, long result) {
  return {
      .call = Fault::Call::kAt, .occurrence = place, .kind = Fault::Kind::kAnswer, .value = result};
}
inline Fault answer_every(long number, long result, int from = 1) {
  return {.call = Fault::Call::kEvery,
          .occurrence = from,
          .kind = Fault::Kind::kAnswer,
          .value = result,
          .number = number};
}
inline Fault shorten(int occurrence, long bytes) {
  return {.call = Fault::Call::kWrite,
          .fd = 1,
          .occurrence = occurrence,
          .kind = Fault::Kind::kLimit,
          .value = bytes};
}

struct Trace {
  std::vector<Syscall> calls;  // from the first call after exec to the exit
  int status = 0;              // wait status of the end
  bool runaway = false;        // killed after too many calls: the program was looping
  long peak_rss_kib = 0;       // the kernel's high-water mark of resident memory, read at exit
  // The device number of the controlling terminal at exit (/proc's tty_nr), 0 for none.
  long controlling_terminal = 0;
  std::vector<std::string> mapped_files;  // every file mapped at exit, each once
};

// The descriptors a poll or ppoll asked about, as the tracer read them; nothing for any other call.
std::optional<std::vector<pollfd>> polled(const Syscall& call);
// The descriptor a select (pselect6) waited for, when it waited for that one alone to take more
// bytes, with no time-out: nothing in its read and exception sets, one descriptor in its write set.
// Nothing for any other call.
std::optional<int> selected_alone_for_writing(const Syscall& call);

// Whether the call is a kill, tkill or tgkill that could reach a process other than `self`: a kill
// of another pid, of a process group or of every process; a tkill or tgkill of another positive
// id (the kernel refuses one below 1). The ids are read as the kernel reads them, as an int.
bool signals_another_process(const Syscall& call, pid_t self);

// Why nothing can be traced here, or nothing when it can: a forked child's PTRACE_TRACEME, tried
// once. A user-mode emulator that runs these tests (qemu-user, in a root of another architecture)
// has no ptrace at all (ENOSYS); a real kernel may refuse it (EPERM, under a seccomp policy or
// Yama's ptrace_scope).
std::optional<std::string> tracing_unavailable();
// Whether these tests themselves run under a user-mode emulator, as that probe shows. Such an
// emulator also hangs as the first process of a PID namespace.
bool tests_run_under_emulator();

// `pid` must be a child started with PTRACE_TRACEME (see Launch::traced), stopped at its exec.
// Later execs of the same process are followed. A process still making calls after `call_limit`
// of them is killed (Trace::runaway). Throws when the child is not stopped at its exec, with
// "ptrace not permitted" when it could not be traced at all. The default limit lies far above the
// calls of anything traced here (kelvoc makes a few; sh or echo with a C library's start-up about a
// hundred), and low enough that a traced program that writes for ever is stopped within a second
// on a machine of ordinary speed.
inline constexpr size_t kCallLimit = 1000;
Trace trace(pid_t pid, const std::vector<Fault>& faults = {}, size_t call_limit = kCallLimit);

// A traced run of `launch`, faults injected as given.
struct TracedRun {
  Trace trace;
  Outcome outcome;
  pid_t pid = -1;  // of the traced program
};

// The captured streams are read while the tracer works, so that a program that writes without end
// runs into the tracer's call limit, not into a full pipe.
TracedRun traced_run(Launch launch, const std::vector<Fault>& faults = {},
                     size_t call_limit = kCallLimit);
