// kelvoc at the level of its system calls: one write of the whole line, nothing read, the null
// device only where a standard descriptor is closed, and the right answer to each way a write can
// fail or fall short, provoked for real by a tracer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cases.h"
#include "descriptors.h"
#include "launch.h"
#include "process.h"
#include "tracer.h"

namespace {

// The calls by which a program can read, write or open, of those this machine has: recv, send and
// open are on some architectures only, and only 32-bit ones have variants with 64-bit times of
// their own.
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
// Every call by which a program can wait for a descriptor, of those this machine has: poll, select
// and epoll_wait are on some architectures only.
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
// The calls by which a program can sleep for a while, of those this machine has.
// clang-format off
const std::set<long> kSleeps = {
    SYS_clock_nanosleep,
#ifdef SYS_nanosleep
    SYS_nanosleep,
#endif
#ifdef SYS_clock_nanosleep_time64
    SYS_clock_nanosleep_time64,
#endif
};
// clang-format on

std::vector<Syscall> only(const Trace& trace, const std::set<long>& numbers) {
  std::vector<Syscall> calls;
  std::ranges::copy_if(trace.calls, std::back_inserter(calls),
                       [&](const Syscall& call) { return numbers.contains(call.number); });
  return calls;
}

// Traces kelvoc itself. Under an emulator a tracer would see the emulator's own calls, not
// kelvoc's (and qemu-user cannot trace its guest): there the emulator's log stands in
// (EmulatedSyscalls), and the suite under the architecture's own kernel traces kelvoc itself.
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
  EXPECT_TRUE(caller_sees(run.outcome, kGreeting, "exit 0"));
  const std::vector<Syscall> writes = only(run.trace, kWrites);
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(writes[0].number, SYS_write);
  EXPECT_EQ(writes[0].args[0], 1U);
  EXPECT_EQ(writes[0].args[2], 18U);
  EXPECT_EQ(writes[0].memory, kGreeting);
  EXPECT_EQ(writes[0].result, 18);
  EXPECT_TRUE(only(run.trace, kReads).empty());
  EXPECT_TRUE(only(run.trace, kOpens).empty()) << "all three streams were open";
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
  EXPECT_TRUE(caller_sees(run.outcome, closed[1] ? "" : kGreeting, "exit 0"));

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
  long written;               // the result of the write of the line: -EBADF where 1 stays closed
  std::vector<Fault> faults;  // what the tracer answers
};

[[maybe_unused]] void PrintTo(const UnclearCase& c, std::ostream* os) { *os << c.name; }

class UnclearDescriptors : public TracesKelvoc<::testing::TestWithParam<UnclearCase>> {};

TEST_P(UnclearDescriptors, OnlyClosedOnesGetTheNullDevice) {
  const UnclearCase& c = GetParam();
  Launch launch = captured_kelvoc_launch(c.closed);
  const Fd path_only = open_file("/dev/null", O_PATH);
  if (c.path_only_input) {
    launch.stdio[0] = path_only.get();
  }
  launch.descriptor_limit = c.descriptor_limit;
  const TracedRun run = traced_run(launch, c.faults);
  EXPECT_TRUE(caller_sees(run.outcome, c.out, "exit 0"));
  EXPECT_EQ(null_device_opens(run.trace), c.opened);
  const std::vector<Syscall> writes = only(run.trace, kWrites);
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(writes[0].result, c.written);
}

const long kTooMany = -EMFILE;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, UnclearDescriptors, ::testing::Values(
    UnclearCase{"PathOnlyInputIsLeftAlone", true, {false, false, false}, {}, {}, kGreeting, 18, {}},
    UnclearCase{"PathOnlyInputAndClosedOutput", true, {false, true, false}, {}, {1}, "", 18, {}},
    UnclearCase{"LimitOfOneAllClosed", false, {true, true, true}, 1, {0, kTooMany}, "", -EBADF, {}},
    UnclearCase{"LimitOfTwoOutputClosed", false, {false, true, false}, 2, {1}, "", 18, {}},
    // An open input said to be closed: the open meant for 0 lands on 1, which is closed again
    // unlooked at, rather than taking the line.
    UnclearCase{"OpenInputSaidClosed", true, {false, true, false}, 2, {1}, "", -EBADF,
                {fail_descriptor_flags(0, EBADF)}}),
    case_name<UnclearCase>);
// clang-format on

// ---- a write that fails or falls short ----------------------------------------------------------

struct WriteFaultCase {
  const char* name;
  std::vector<Fault> faults;
  Sigpipe sigpipe;
  // What the program asked of each write, in order, and what it did around them.
  std::vector<unsigned long long> requested;
  std::vector<long> waits;    // descriptors it polled for room between the writes
  std::vector<long> selects;  // descriptors it selected for room, where a poll failed
  int pauses = 0;             // its sleeps between the waits
  std::string out;
  std::string end;
  // A soft open-file limit it starts under. At 0 the kernel refuses any poll (EINVAL).
  std::optional<unsigned long> descriptor_limit = std::nullopt;
};

[[maybe_unused]] void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }

class WriteFault : public TracesKelvoc<::testing::TestWithParam<WriteFaultCase>> {};

TEST_P(WriteFault, IsAnsweredAsACallerExpects) {
  const WriteFaultCase& c = GetParam();
  Launch launch = captured_kelvoc_launch();
  launch.sigpipe = c.sigpipe;
  launch.descriptor_limit = c.descriptor_limit;
  const TracedRun run = traced_run(launch, c.faults);
  ASSERT_FALSE(run.trace.runaway) << "still writing after " << run.trace.calls.size() << " calls";
  EXPECT_TRUE(caller_sees(run.outcome, c.out, c.end));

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
  EXPECT_EQ(only(run.trace, kSleeps).size(), static_cast<size_t>(c.pauses));
  for (const Syscall& call : run.trace.calls) {
    EXPECT_FALSE(signals_another_process(call, run.pid))
        << "system call " << call.number << " sends a signal to "
        << static_cast<pid_t>(call.args[0]) << ", not to the program itself (" << run.pid << ")";
  }
}

// The same fault for each of the first `count` such calls.
std::vector<Fault> repeated(int count, Fault (*make)(int occurrence, int error), int error) {
  std::vector<Fault> faults;
  for (int occurrence = 1; occurrence <= count; ++occurrence) {
    faults.push_back(make(occurrence, error));
  }
  return faults;
}

std::vector<Fault> joined(std::vector<Fault> first, const std::vector<Fault>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// kelvoc installs no signal handler, so only a seccomp filter or a tracer interrupts its calls:
// after this many interruptions in a row it gives up the write, where it would otherwise try for
// ever.
constexpr size_t kMostInterruptions = 64;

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
    // A wait that wakes with no room (a poll answering 0 as a filter can make it, or POLLERR
    // alone, as for a socket with an error queued) would wake at once again: before the next wait
    // comes a pause, in a call of its own, however often it repeats. The write after each wake
    // still comes at once.
    {.name = "WakeWithoutRoomIsFollowedByAPause",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, 0), fail_write(2, EAGAIN), fail_wait(2, 0),
                fail_write(3, EAGAIN)},
     .sigpipe = kDefault,
     .requested = {18, 18, 18, 18},
     .waits = {1, 1, 1},
     .selects = {},
     .pauses = 2,
     .out = kLine,
     .end = "exit 0"},
    // A select counts an error as room: where it stands in for a refused poll, a write that finds
    // no room after it is followed by a pause too.
    {.name = "SelectWakeWithoutRoomIsFollowedByAPause",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, EPERM), fail_write(2, EAGAIN),
                fail_wait(3, EPERM)},
     .sigpipe = kDefault,
     .requested = {18, 18, 18},
     .waits = {1, 1},
     .selects = {1, 1},
     .pauses = 1,
     .out = kLine,
     .end = "exit 0"},
    {.name = "EndlessInterruptedWritesEndTheWrite",
     .faults = repeated(100, fail_write, EINTR),
     .sigpipe = kDefault,
     .requested = std::vector<unsigned long long>(kMostInterruptions, 18),
     .waits = {},
     .selects = {},
     .out = "",
     .end = "exit 0"},
    {.name = "EndlessInterruptedWaitsEndTheWrite",
     .faults = joined({fail_write(1, EAGAIN)}, repeated(100, fail_wait, EINTR)),
     .sigpipe = kDefault,
     .requested = {18},
     .waits = std::vector<long>(kMostInterruptions, 1),
     .selects = {},
     .out = "",
     .end = "exit 0"},
    // A write said to have taken more than it was handed (a tracer's answer) is a failed write:
    // what is left to write cannot be worked out from it.
    {.name = "WriteSaidToTakeMoreThanAskedEndsTheWrite",
     .faults = {fail_write(1, -100)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .selects = {},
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
    // Every write to a broken pipe fails with EPIPE and sends SIGPIPE. Once SIGPIPE is back to its
    // default, the same write is made again, and the kernel's signal ends the program.
    {.name = "BrokenPipeWithSigpipeDefault",
     .faults = repeated(2, fail_write, EPIPE),
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeWithSigpipeIgnored",
     .faults = repeated(2, fail_write, EPIPE),
     .sigpipe = kIgnored,
     .requested = {18, 18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeWithSigpipeBlocked",
     .faults = repeated(2, fail_write, EPIPE),
     .sigpipe = kBlocked,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    // A seccomp filter that refuses exit_group: the thread's own exit ends the program, with the
    // status it was to have.
    {.name = "RefusedExitGroupEndsByTheThreadsExit",
     .faults = {fail_exit_group(EPERM)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .selects = {},
     .out = kLine,
     .end = "exit 0"},
    // kelvoc's own signal would need the pid that getpid says, and a filter can make it say 0,
    // which kill takes for the whole process group: the signal is the kernel's.
    {.name = "BrokenPipeWithGetpidAnsweredZero",
     .faults = joined(repeated(2, fail_write, EPIPE), {fail_getpid(0)}),
     .sigpipe = kIgnored,
     .requested = {18, 18},
     .waits = {},
     .selects = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeAfterPartialWrite",
     .faults = {shorten(1, 3), fail_write(2, EPIPE), fail_write(3, EPIPE)},
     .sigpipe = kIgnored,
     .requested = {18, 15, 15},
     .waits = {},
     .selects = {},
     .out = first(3),
     .end = kSigpipeEnd},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteFault, ::testing::ValuesIn(kWriteFaults),
                         case_name<WriteFaultCase>);

// ---- pauses that take no time -------------------------------------------------------------------

// A filter that answers every wait and every pause at once: a pause that the clock says took no
// time counts as an interruption, so that the rounds end where they would otherwise spin. Where the
// clock is read through the C library's vDSO, which no filter or tracer answers, a busy machine can
// make some answered pauses look whole: so the rounds are bounded, not counted exactly.
TEST_F(Syscalls, PausesAnsweredAtOnceEndTheWrite) {
  constexpr int kAnswered = 150;
  const std::vector<Fault> faults =
      joined(joined(repeated(kAnswered, fail_write, EAGAIN), repeated(kAnswered, fail_wait, 0)),
             joined(repeated(kAnswered, fail_pause, 0), {answer_every(SYS_clock_gettime, 0)}));
  const TracedRun run = traced_run(captured_kelvoc_launch(), faults);
  ASSERT_FALSE(run.trace.runaway) << "still writing after " << run.trace.calls.size() << " calls";
  EXPECT_TRUE(caller_sees(run.outcome, "", "exit 0"));
  const size_t pauses = only(run.trace, kSleeps).size();
  EXPECT_GE(pauses, kMostInterruptions);
  EXPECT_LT(pauses, static_cast<size_t>(kAnswered));
}

// ---- both exits refused -------------------------------------------------------------------------

// Where a filter refuses the thread's exit as well, nothing is left to end the program but a
// trapping instruction: it must not run on past its entry code into whatever follows.
TEST_F(Syscalls, BothExitsRefusedEndByATrap) {
  const TracedRun run =
      traced_run(captured_kelvoc_launch(), {fail_exit_group(EPERM), fail_thread_exit(EPERM)});
  ASSERT_FALSE(run.trace.runaway) << "still running after " << run.trace.calls.size() << " calls";
  EXPECT_TRUE(WIFSIGNALED(run.outcome.status) &&
              (WTERMSIG(run.outcome.status) == SIGILL || WTERMSIG(run.outcome.status) == SIGTRAP))
      << describe(run.outcome.status) << ", not a trap's SIGILL or SIGTRAP";
  EXPECT_EQ(run.outcome.out, kGreeting);
  ASSERT_FALSE(run.trace.calls.empty());
  EXPECT_EQ(run.trace.calls.back().number, SYS_exit) << "a call after both exits";
}

// ---- kelvoc started by a later exec -------------------------------------------------------------

// A program that runs exec again is followed into the new program.
TEST_F(Syscalls, AreFollowedIntoALaterExec) {
  Launch launch = kelvoc_launch();
  const std::string command = std::string("exec ") + kelvoc_path();
  launch.program = "/bin/sh";
  launch.argv = {"sh", "-c", command};
  launch.stdio = {kClosed, kCaptured, kCaptured};
  const TracedRun run = traced_run(launch);
  EXPECT_TRUE(caller_sees(run.outcome, kGreeting, "exit 0"));
  EXPECT_EQ(only(run.trace, {SYS_execve}).size(), 1U);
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
// freestanding build makes just four, the same as under a kernel of its own; a C library's start-up
// makes more. Where these tests run under qemu-user too, kelvoc is theirs, which the kernel's
// binfmt handler starts under qemu-user: it is told to log by its environment.
TEST(EmulatedSyscalls, OneWriteOfTheLineThenTheExit) {
  if (kelvoc_emulator() == nullptr && !tests_run_under_emulator()) {
    GTEST_SKIP() << "kelvoc runs directly: the tracer's tests check its calls";
  }
  std::string log_path = ::testing::TempDir() + "kelvoc-strace-XXXXXX";
  const Fd log_file(mkstemp(log_path.data()));
  ASSERT_GE(log_file.get(), 0);
  Launch launch = captured_kelvoc_launch();
  if (kelvoc_emulator() != nullptr) {
    launch.emulator_options = {"-strace", "-D", log_path};
  } else {
    launch.env.insert(launch.env.end(), {"QEMU_STRACE=1", "QEMU_LOG_FILENAME=" + log_path});
  }
  const Outcome outcome = run(launch);
  const EmulatorLog log = read_emulator_log(log_path);
  unlink(log_path.c_str());
  EXPECT_TRUE(caller_sees(outcome, kGreeting, "exit 0"));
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
