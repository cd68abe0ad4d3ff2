// kelvoc at the level of its system calls: one write of the whole line, nothing read, the null
// device only where a standard descriptor is closed, and the right answer to each way a write can
// fail or fall short, provoked for real by a tracer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cases.h"
#include "launch.h"
#include "tracer.h"

namespace {

// The calls by which a program can read, write or open, of those this machine has: recv and send
// are on some architectures only, aarch64 and riscv64 have no open, and only 32-bit ones have
// variants with 64-bit times of their own.
// clang-format off
const std::set<long> kReads = {
    SYS_read, SYS_readv, SYS_pread64, SYS_preadv, SYS_preadv2, SYS_recvfrom, SYS_recvmsg,
    SYS_recvmmsg,
#ifdef SYS_recvmmsg_time64
    SYS_recvmmsg_time64,
#endif
#ifdef SYS_recv
    SYS_recv,
#endif
};
const std::set<long> kWrites = {
    SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2, SYS_sendto, SYS_sendmsg,
    SYS_sendmmsg,
#ifdef SYS_send
    SYS_send,
#endif
};
const std::set<long> kOpens = {
    SYS_openat,
#ifdef SYS_open
    SYS_open,
#endif
};
// clang-format on
// Every call by which a program can wait for a descriptor, of those this machine has: aarch64 and
// riscv64 have no poll, select or epoll_wait, mips64 has no select.
// clang-format off
const std::set<long> kWaits = {
    SYS_ppoll,
    SYS_pselect6,
    SYS_epoll_pwait,
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_select
    SYS_select,
#endif
#ifdef SYS__newselect
    SYS__newselect,
#endif
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
#ifdef SYS_pselect6_time64
    SYS_pselect6_time64,
#endif
#ifdef SYS_epoll_wait
    SYS_epoll_wait,
#endif
#ifdef SYS_epoll_pwait2
    SYS_epoll_pwait2,
#endif
};
// clang-format on

std::vector<Syscall> only(const Trace& trace, const std::set<long>& numbers) {
  std::vector<Syscall> calls;
  std::ranges::copy_if(trace.calls, std::back_inserter(calls),
                       [&](const Syscall& call) { return numbers.contains(call.number); });
  return calls;
}

// The descriptors a poll or ppoll asked about, as the tracer read them; nothing for any other call.
std::optional<std::vector<pollfd>> polled(const Syscall& call) {
  bool poll = call.number == SYS_ppoll;
#ifdef SYS_poll
  poll = poll || call.number == SYS_poll;
#endif
#ifdef SYS_ppoll_time64
  poll = poll || call.number == SYS_ppoll_time64;
#endif
  if (!poll) {
    return std::nullopt;
  }
  std::vector<pollfd> asked(call.memory.size() / sizeof(pollfd));
  std::memcpy(asked.data(), call.memory.data(), asked.size() * sizeof(pollfd));
  return asked;
}

// A traced run of `launch`, faults injected as given.
struct TracedRun {
  Trace trace;
  Outcome outcome;
  pid_t pid = -1;  // of the traced program
};

// The captured streams are read while the tracer works, so that a program that writes without end
// runs into the tracer's call limit, not into a full pipe.
TracedRun traced_run(Launch launch, const std::vector<Fault>& faults = {},
                     size_t call_limit = kCallLimit) {
  launch.traced = true;
  Started started = start(launch);
  std::future<Outcome> streams =
      std::async(std::launch::async, [&started] { return collect(started, 0); });
  TracedRun run;
  run.pid = started.pid;
  try {
    run.trace = trace(started.pid, faults, call_limit);
  } catch (...) {
    // A run the launcher killed at its time limit or output cap can fail the tracer's next
    // request: then the launcher's failure says why, else the tracer's.
    started.kill();
    static_cast<void>(streams.get());
    throw;
  }
  run.outcome = streams.get();
  run.outcome.status = run.trace.status;
  return run;
}

// Traces kelvoc itself. Under an emulator a tracer would see the emulator's own calls, not
// kelvoc's (and qemu-user cannot trace its guest): there the emulator's log stands in
// (EmulatedSyscalls), and the x86-64 suite traces kelvoc itself.
template <typename Base>
class TracesKelvoc : public Base {
 protected:
  void SetUp() override {
    if (kelvoc_emulator() != nullptr) {
      GTEST_SKIP() << "kelvoc runs under " << kelvoc_emulator()
                   << ", whose own calls a tracer would see; EmulatedSyscalls checks its calls";
    }
    if (const std::optional<std::string> why = tracing_unavailable()) {
      GTEST_SKIP() << *why;
    }
  }
};

using Syscalls = TracesKelvoc<::testing::Test>;

TEST_F(Syscalls, OneWriteOfTheWholeLineAndNoReads) {
  const TracedRun run = traced_run(captured_kelvoc_launch());
  EXPECT_EQ(describe(run.trace.status), "exit 0");
  const std::vector<Syscall> writes = only(run.trace, kWrites);
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(writes[0].number, SYS_write);
  EXPECT_EQ(writes[0].args[0], 1U);
  EXPECT_EQ(writes[0].args[2], 18U);
  EXPECT_EQ(writes[0].memory, kGreeting);
  EXPECT_EQ(writes[0].result, 18);
  EXPECT_TRUE(only(run.trace, kReads).empty());
  EXPECT_TRUE(only(run.trace, kOpens).empty()) << "all three streams were open";
  EXPECT_EQ(run.outcome.out, kGreeting);
}

// ---- closed standard descriptors get the null device, on their own number -----------------------

// The results of the program's opens of the null device, in order.
std::vector<long> null_device_opens(const Trace& trace) {
  std::vector<long> opened;
  for (const Syscall& call : only(trace, kOpens)) {
    EXPECT_EQ(call.memory, "/dev/null");
    opened.push_back(call.result);
  }
  return opened;
}

class NullDevice : public TracesKelvoc<::testing::TestWithParam<ClosedCase>> {};

TEST_P(NullDevice, OpenedOnEachClosedDescriptorAndNoOther) {
  const std::array<bool, 3>& closed = GetParam().closed;
  const TracedRun run = traced_run(captured_kelvoc_launch(closed));
  EXPECT_EQ(describe(run.trace.status), "exit 0");

  std::vector<long> expected;
  for (long fd = 0; fd < 3; ++fd) {
    if (closed[static_cast<size_t>(fd)]) {
      expected.push_back(fd);
    }
  }
  EXPECT_EQ(null_device_opens(run.trace), expected);

  // The line always finds a standard output to go to, and nothing else is written.
  const std::vector<Syscall> writes = only(run.trace, kWrites);
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(writes[0].args[0], 1U);
  EXPECT_EQ(writes[0].result, 18);
}

INSTANTIATE_TEST_SUITE_P(Cases, NullDevice, ::testing::ValuesIn(kClosedCases),
                         case_name<ClosedCase>);

// Where poll cannot tell: it reports an open O_PATH descriptor as POLLNVAL, like a closed one, and
// with fewer than three descriptors allowed it fails outright.
struct UnclearCase {
  const char* name;
  bool path_only_input;                           // descriptor 0 an open O_PATH descriptor
  std::array<bool, 3> closed;                     // of the others
  std::optional<unsigned long> descriptor_limit;  // RLIMIT_NOFILE
  std::vector<long> opened;                       // results of the opens of the null device
  std::string out;
};

void PrintTo(const UnclearCase& c, std::ostream* os) { *os << c.name; }

class UnclearDescriptors : public TracesKelvoc<::testing::TestWithParam<UnclearCase>> {};

TEST_P(UnclearDescriptors, OnlyClosedOnesGetTheNullDevice) {
  const UnclearCase& c = GetParam();
  Launch launch = captured_kelvoc_launch(c.closed);
  const Fd path_only = open_file("/dev/null", O_PATH);
  if (c.path_only_input) {
    launch.stdio[0] = path_only.get();
  }
  launch.descriptor_limit = c.descriptor_limit;
  const TracedRun run = traced_run(launch);
  EXPECT_EQ(describe(run.trace.status), "exit 0");
  EXPECT_EQ(null_device_opens(run.trace), c.opened);
  EXPECT_EQ(run.outcome.out, c.out);
  EXPECT_EQ(run.outcome.err, "");
}

const long kTooMany = -EMFILE;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, UnclearDescriptors, ::testing::Values(
    UnclearCase{"PathOnlyInputIsLeftAlone", true, {false, false, false}, {}, {}, kGreeting},
    UnclearCase{"PathOnlyInputAndClosedOutput", true, {false, true, false}, {}, {1}, ""},
    UnclearCase{"LimitOfOneAllClosed", false, {true, true, true}, 1, {0, kTooMany}, ""},
    UnclearCase{"LimitOfTwoOutputClosed", false, {false, true, false}, 2, {1}, ""}),
    case_name<UnclearCase>);
// clang-format on

// ---- a write that fails or falls short ----------------------------------------------------------

// Faults on the program's writes to standard output, and on its waits for room there.
Fault fail_write(int occurrence, int error) {
  return {.call = Fault::Call::kWrite,
          .fd = 1,
          .occurrence = occurrence,
          .kind = Fault::Kind::kFail,
          .value = error};
}
Fault fail_wait(int occurrence, int error) {
  return {.call = Fault::Call::kWaitForRoom,
          .fd = 1,
          .occurrence = occurrence,
          .kind = Fault::Kind::kFail,
          .value = error};
}
Fault fail_getpid(int error) {
  return {.call = Fault::Call::kProcessId, .kind = Fault::Kind::kFail, .value = error};
}
Fault shorten(int occurrence, long bytes) {
  return {.call = Fault::Call::kWrite,
          .fd = 1,
          .occurrence = occurrence,
          .kind = Fault::Kind::kLimit,
          .value = bytes};
}

struct WriteFaultCase {
  const char* name;
  std::vector<Fault> faults;
  Sigpipe sigpipe;
  // What the program asked of each write, in order, and what it did around them.
  std::vector<unsigned long long> requested;
  std::vector<long> waits;    // descriptors it polled for room between the writes
  std::vector<long> selects;  // descriptors it selected for room, where a poll failed
  std::string out;
  std::string end;
  // A soft open-file limit it starts under. At 0 the kernel refuses any poll (EINVAL).
  std::optional<unsigned long> descriptor_limit = std::nullopt;
};

void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }

class WriteFault : public TracesKelvoc<::testing::TestWithParam<WriteFaultCase>> {};

TEST_P(WriteFault, IsAnsweredAsACallerExpects) {
  const WriteFaultCase& c = GetParam();
  Launch launch = captured_kelvoc_launch();
  launch.sigpipe = c.sigpipe;
  launch.descriptor_limit = c.descriptor_limit;
  const TracedRun run = traced_run(launch, c.faults);
  ASSERT_FALSE(run.trace.runaway) << "still writing after " << run.trace.calls.size() << " calls";
  EXPECT_EQ(describe(run.trace.status), c.end);

  std::vector<unsigned long long> requested;
  std::string handed;  // the bytes of each write, from where the program resumed
  for (const Syscall& call : only(run.trace, kWrites)) {
    EXPECT_EQ(call.number, SYS_write);
    EXPECT_EQ(call.args[0], 1U);
    requested.push_back(call.args[2]);
    handed += call.memory + "|";
  }
  EXPECT_EQ(requested, c.requested) << handed;

  // Every wait is a poll of one descriptor, or a select of it alone where the poll failed. A poll
  // that asks about no event waits for none: so does the start-up look at descriptors 0-2,
  // whatever its place among the calls.
  std::vector<long> waits;
  std::vector<long> selects;
  for (const Syscall& call : only(run.trace, kWaits)) {
    if (const std::optional<int> selected = selected_alone_for_writing(call)) {
      selects.push_back(*selected);
      continue;
    }
    const std::optional<std::vector<pollfd>> asked = polled(call);
    if (asked && !asked->empty() &&
        std::ranges::all_of(*asked, [](const pollfd& each) { return each.events == 0; })) {
      continue;
    }
    if (!asked || asked->size() != 1) {
      ADD_FAILURE() << "a wait that is no poll or select of one descriptor: system call "
                    << call.number
                    << (asked ? " asking about " + std::to_string(asked->size()) + " descriptors"
                              : "");
      continue;
    }
    EXPECT_EQ(asked->front().events, POLLOUT);
    waits.push_back(asked->front().fd);
  }
  EXPECT_EQ(waits, c.waits);
  EXPECT_EQ(selects, c.selects);
  for (const Syscall& call : run.trace.calls) {
    EXPECT_FALSE(signals_another_process(call, run.pid))
        << "system call " << call.number << " sends a signal to "
        << static_cast<pid_t>(call.args[0]) << ", not to the program itself (" << run.pid << ")";
  }
  EXPECT_EQ(run.outcome.out, c.out);
  EXPECT_EQ(run.outcome.err, "");
}

const std::string kLine = kGreeting;
std::string first(size_t bytes) { return kLine.substr(0, bytes); }

using enum Sigpipe;
const std::vector<WriteFaultCase> kWriteFaults = {
    {.name = "PartialWriteIsContinued",
     .faults = {shorten(1, 5)},
     .sigpipe = kDefault,
     .requested = {18, 13},
     .waits = {},
     .selects = {},
     .out = kLine,
     .end = "exit 0"},
    {.name = "RepeatedPartialWrites",
     .faults = {shorten(1, 1), shorten(2, 16)},
     .sigpipe = kDefault,
     .requested = {18, 17, 1},
     .waits = {},
     .selects = {},
     .out = kLine,
     .end = "exit 0"},
    {.name = "ZeroBytesWrittenEndsTheWrite",
     .faults = {shorten(1, 0)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = "exit 0"},
    {.name = "ZeroBytesAfterAPartialWrite",
     .faults = {shorten(1, 4), shorten(2, 0)},
     .sigpipe = kDefault,
     .requested = {18, 14},
     .waits = {},
     .selects = {},
     .out = first(4),
     .end = "exit 0"},
    {.name = "InterruptedWriteIsRetried",
     .faults = {fail_write(1, EINTR)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {},
     .selects = {},
     .out = kLine,
     .end = "exit 0"},
    {.name = "WouldBlockWaitsForRoom",
     .faults = {fail_write(1, EAGAIN)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1},
     .selects = {},
     .out = kLine,
     .end = "exit 0"},
    {.name = "InterruptedWaitIsResumed",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, EINTR)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1, 1},
     .selects = {},
     .out = kLine,
     .end = "exit 0"},
    // A poll refused (a seccomp filter's EPERM or ENOSYS; EINVAL under an open-file limit of 0)
    // is not the end: a select waits instead.
    {.name = "RefusedPollFallsBackToASelect",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, EPERM)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1},
     .selects = {1},
     .out = kLine,
     .end = "exit 0"},
    {.name = "OpenFileLimitZeroWaitsInASelect",
     .faults = {fail_write(1, EAGAIN)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1},
     .selects = {1},
     .out = kLine,
     .end = "exit 0",
     .descriptor_limit = 0},
    {.name = "InterruptedSelectIsResumed",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, EPERM), fail_wait(2, EINTR)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1},
     .selects = {1, 1},
     .out = kLine,
     .end = "exit 0"},
    {.name = "FailedWaitEndsTheWrite",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, ENOMEM), fail_wait(2, ENOMEM)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {1},
     .selects = {1},
     .out = "",
     .end = "exit 0"},
    {.name = "NoSpaceIsNotRetried",
     .faults = {fail_write(1, ENOSPC)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = "exit 0"},
    {.name = "IoErrorAfterPartialWriteIsNotRetried",
     .faults = {shorten(1, 9), fail_write(2, EIO)},
     .sigpipe = kDefault,
     .requested = {18, 9},
     .waits = {},
     .selects = {},
     .out = first(9),
     .end = "exit 0"},
    {.name = "BrokenPipeWithSigpipeDefault",
     .faults = {fail_write(1, EPIPE)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeWithSigpipeIgnored",
     .faults = {fail_write(1, EPIPE)},
     .sigpipe = kIgnored,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeWithSigpipeBlocked",
     .faults = {fail_write(1, EPIPE)},
     .sigpipe = kBlocked,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    // A getpid refused by a seccomp filter says -errno: sent to that number, SIGPIPE would go to a
    // process group or, for -1 (EPERM), to every process the program may signal.
    {.name = "BrokenPipeWithGetpidRefused",
     .faults = {fail_write(1, EPIPE), fail_getpid(EPERM)},
     .sigpipe = kIgnored,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = "exit 141"},
    {.name = "BrokenPipeAfterPartialWrite",
     .faults = {shorten(1, 3), fail_write(2, EPIPE)},
     .sigpipe = kIgnored,
     .requested = {18, 15},
     .waits = {},
     .selects = {},
     .out = first(3),
     .end = kSigpipeEnd},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteFault, ::testing::ValuesIn(kWriteFaults),
                         case_name<WriteFaultCase>);

// ---- the tracer itself --------------------------------------------------------------------------

// The tracer's own tests, with stand-ins built for this machine: they run wherever it can trace.
class Tracer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> why = tracing_unavailable()) {
      GTEST_SKIP() << *why;
    }
  }
};

// The fixtures are built for this machine, whatever kelvoc is built for.
Launch fixture_launch(const char* mode, Sigpipe sigpipe = Sigpipe::kDefault) {
  Launch launch = kelvoc_launch();
  launch.emulator.clear();
  launch.program = FIXTURE_PATH;
  launch.argv = {FIXTURE_PATH, mode};
  launch.stdio = {kClosed, kCaptured, kCaptured};
  launch.sigpipe = sigpipe;
  return launch;
}

// A shortened write must look to the program like a real kernel's: the register of the byte count
// kept across the call, where the architecture's kernel keeps it.
TEST_F(Tracer, ShortenedWriteLeavesTheCountAsAKernelDoes) {
  const TracedRun run = traced_run(fixture_launch("count-kept"), {shorten(1, 5)});
  EXPECT_EQ(describe(run.trace.status), "exit 0");
  EXPECT_EQ(run.outcome.out, first(5));
}

// As the kernel does, an injected EPIPE comes with a SIGPIPE, held while blocked: a program that
// only unblocks it after the failure is ended by it.
TEST_F(Tracer, BrokenPipeQueuesSigpipeAsTheKernelDoes) {
  const TracedRun run =
      traced_run(fixture_launch("unblock-on-failure", Sigpipe::kBlocked), {fail_write(1, EPIPE)});
  EXPECT_EQ(describe(run.trace.status), kSigpipeEnd);
}

// A program that writes for ever is stopped at the call limit, not left filling a pipe.
// In an emulated machine a traced call takes milliseconds, over sixty with seven machines on two
// busy cores: a low limit keeps the run short there, and it has a time limit of its own, far
// above what the launcher gives a run of kelvoc and below ctest's time-out.
TEST_F(Tracer, StopsARunawayWriterAtTheCallLimit) {
  Launch launch = fixture_launch("write-forever");
  launch.time_limit = std::chrono::seconds(30);
  const TracedRun run = traced_run(launch, {}, 200);
  EXPECT_TRUE(run.trace.runaway);
  EXPECT_EQ(run.trace.calls.size(), 200U);
  EXPECT_EQ(describe(run.trace.status), "signal " + std::to_string(SIGKILL));
  EXPECT_GE(run.outcome.out.size(), 100 * kLine.size());
}

// A program that runs exec again is followed into the new program.
TEST_F(Syscalls, AreFollowedIntoALaterExec) {
  Launch launch = kelvoc_launch();
  const std::string command = std::string("exec ") + kelvoc_path();
  launch.program = "/bin/sh";
  launch.argv = {"sh", "-c", command};
  launch.stdio = {kClosed, kCaptured, kCaptured};
  const TracedRun run = traced_run(launch);
  EXPECT_EQ(describe(run.trace.status), "exit 0");
  EXPECT_EQ(run.outcome.out, kGreeting);
  EXPECT_EQ(only(run.trace, {SYS_execve}).size(), 1U);
}

// ---- the launcher itself ------------------------------------------------------------------------

// Whether the process that `ended` (a pidfd) is of has ended, or ends within the launcher's time
// limit. A pidfd names its process for good, reaped or not, whoever its parent is; its pid in /proc
// may be gone, or be another process's, by the time it is looked at.
bool ends_soon(const Fd& ended) {
  pollfd readable{.fd = ended.get(), .events = POLLIN, .revents = 0};
  const auto limit = std::chrono::milliseconds(kRunTimeLimit);
  int ready = 0;
  do {
    ready = poll(&readable, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  return ready == 1;
}

// What finishing a run that must not succeed failed with.
std::string failure_of(Started& started) {
  try {
    finish(started);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no failure";
}

// The fixture writing for ever into the null device, which never fills.
Launch endless_launch(const Fd& null_device) {
  Launch launch = fixture_launch("write-forever");
  launch.stdio = {kClosed, null_device.get(), kClosed};
  return launch;
}

TEST(Launcher, EndsARunAtItsTimeLimit) {
  const Fd null_device = open_file("/dev/null", O_WRONLY);
  Launch launch = endless_launch(null_device);
  launch.time_limit = std::chrono::seconds(1);
  Started started = start(launch);
  const std::string failure = failure_of(started);
  EXPECT_TRUE(failure.starts_with("fixture did not end within 1 s; output so far 0 bytes"))
      << failure;
  EXPECT_TRUE(ends_soon(started.ended));
}

// With a cap of its own, far below the default one, which an emulated machine's pipe does not
// reach within the time limit.
TEST(Launcher, EndsARunAtTheOutputCap) {
  EXPECT_EQ(Launch().output_cap, kOutputCap);
  Launch launch = fixture_launch("write-forever");
  launch.output_cap = size_t{64} * 1024;
  Started started = start(launch);
  const std::string failure = failure_of(started);
  EXPECT_TRUE(failure.starts_with("fixture wrote more than 65536 bytes; output so far "))
      << failure;
  EXPECT_TRUE(ends_soon(started.ended));
}

// A Started that goes, on whatever way out of a test, takes its program's process group along.
TEST(Launcher, AStartedTakesItsProcessGroupAlong) {
  Launch launch = fixture_launch("");
  launch.program = "/bin/sh";
  launch.argv = {"sh", "-c",
                 std::string(FIXTURE_PATH) + " write-forever >/dev/null & echo $!; wait"};
  Fd shell;
  Fd writer;
  {
    const Started started = start(launch);
    shell = open_pidfd(started.pid);
    writer = open_pidfd(std::stoi(read_available(started.out.get(), 5000)));
  }
  EXPECT_TRUE(ends_soon(shell));
  EXPECT_TRUE(ends_soon(writer));
}

// A program whose parent dies goes too: a test killed by ctest takes its kelvoc along.
TEST(Launcher, AProgramEndsWithItsParent) {
  const Fd null_device = open_file("/dev/null", O_WRONLY);
  Pipe report = make_pipe();
  Pipe hold = make_pipe();
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // Starts a program that never ends, says which, and waits to be killed (or for the test to
    // have gone: then it kills itself).
    hold.write.reset();
    try {
      const Started started = start(endless_launch(null_device));
      static_cast<void>(write(report.write.get(), &started.pid, sizeof started.pid));
      char byte = 0;
      static_cast<void>(read(hold.read.get(), &byte, 1));
      kill(getpid(), SIGKILL);
    } catch (...) {
      _exit(1);
    }
    _exit(1);
  }
  report.write.reset();
  hold.read.reset();
  pid_t orphan = -1;
  ASSERT_EQ(read(report.read.get(), &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  // Its program runs until its parent goes, so this pidfd is of that program.
  const Fd orphan_ended = open_pidfd(orphan);
  kill(parent, SIGKILL);
  EXPECT_EQ(describe(wait_for(parent)), "signal " + std::to_string(SIGKILL));
  EXPECT_TRUE(ends_soon(orphan_ended));
}

// ---- under an emulator --------------------------------------------------------------------------

// The names of the calls in qemu-user's -strace log, one "PID name(arguments) = result" a line,
// and the lines themselves.
struct EmulatorLog {
  std::vector<std::string> names;
  std::vector<std::string> lines;
};

EmulatorLog read_emulator_log(const std::string& path) {
  EmulatorLog log;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t name = line.find(' ') + 1;
    log.names.push_back(line.substr(name, line.find('(') - name));
    log.lines.push_back(line);
  }
  return log;
}

// The emulator logs the calls kelvoc makes after its exec. In every build one of them is a single
// write of the whole line to standard output, the only write, and the last is exit_group. The
// freestanding build makes just four, the same as on x86-64; a C library's start-up makes more.
TEST(EmulatedSyscalls, OneWriteOfTheLineThenTheExit) {
  if (kelvoc_emulator() == nullptr) {
    GTEST_SKIP() << "kelvoc runs directly: the tracer's tests check its calls";
  }
  std::string log_path = ::testing::TempDir() + "kelvoc-strace-XXXXXX";
  const Fd log_file(mkstemp(log_path.data()));
  ASSERT_GE(log_file.get(), 0);
  Launch launch = captured_kelvoc_launch();
  launch.emulator_options = {"-strace", "-D", log_path};
  const Outcome outcome = run(launch);
  const EmulatorLog log = read_emulator_log(log_path);
  unlink(log_path.c_str());
  EXPECT_EQ(describe(outcome.status), "exit 0");
  EXPECT_EQ(outcome.out, kGreeting);
  EXPECT_EQ(outcome.err, "");
  if (kelvoc_is_freestanding()) {
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"rt_sigaction", "ppoll", "write", "exit_group"}));
  }
  ASSERT_FALSE(log.names.empty());
  EXPECT_EQ(log.names.back(), "exit_group");
  ASSERT_EQ(std::ranges::count(log.names, "write"), 1);
  const auto write = static_cast<size_t>(std::ranges::find(log.names, "write") - log.names.begin());
  EXPECT_NE(log.lines[write].find(" write(1,"), std::string::npos) << log.lines[write];
  EXPECT_NE(log.lines[write].find(",18) = 18"), std::string::npos) << log.lines[write];
}

}  // namespace
