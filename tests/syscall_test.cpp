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
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cases.h"
#include "launch.h"
#include "tracer.h"

namespace {

const std::set<long> kReads = {SYS_read,    SYS_readv,    SYS_pread64, SYS_preadv,
                               SYS_preadv2, SYS_recvfrom, SYS_recvmsg, SYS_recvmmsg};
const std::set<long> kWrites = {SYS_write,    SYS_writev, SYS_pwrite64, SYS_pwritev,
                                SYS_pwritev2, SYS_sendto, SYS_sendmsg,  SYS_sendmmsg};

std::vector<Syscall> only(const Trace& trace, const std::set<long>& numbers) {
  std::vector<Syscall> calls;
  std::ranges::copy_if(trace.calls, std::back_inserter(calls),
                       [&](const Syscall& call) { return numbers.contains(call.number); });
  return calls;
}

// A traced run of `launch`, faults injected as given.
struct TracedRun {
  Trace trace;
  Outcome outcome;
};

// The captured streams are read while the tracer works, so that a program that writes without end
// runs into the tracer's call limit, not into a full pipe.
TracedRun traced_run(Launch launch, const std::vector<Fault>& faults = {}) {
  launch.traced = true;
  Started started = start(launch);
  std::future<Outcome> streams =
      std::async(std::launch::async, [&started] { return collect(started, 0); });
  TracedRun run;
  run.trace = trace(started.pid, faults);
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
  EXPECT_TRUE(only(run.trace, {SYS_open, SYS_openat}).empty()) << "all three streams were open";
  EXPECT_EQ(run.outcome.out, kGreeting);
}

// ---- closed standard descriptors get the null device, on their own number -----------------------

// The results of the program's opens of the null device, in order.
std::vector<long> null_device_opens(const Trace& trace) {
  std::vector<long> opened;
  for (const Syscall& call : only(trace, {SYS_open, SYS_openat})) {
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
  std::vector<long> waits;  // descriptors it polled for room between the writes
  std::string out;
  std::string end;
};

void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }

class WriteFault : public TracesKelvoc<::testing::TestWithParam<WriteFaultCase>> {};

TEST_P(WriteFault, IsAnsweredAsACallerExpects) {
  const WriteFaultCase& c = GetParam();
  Launch launch = captured_kelvoc_launch();
  launch.sigpipe = c.sigpipe;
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

  std::vector<long> waits;
  for (const Syscall& call : only(run.trace, {SYS_poll, SYS_ppoll, SYS_select, SYS_pselect6})) {
    if (call.args[1] == 1) {  // the start-up look at all three streams asks about three
      const std::optional<pollfd> asked = polled_alone(call);
      if (!asked) {
        FAIL() << "a wait that is no poll of one descriptor";
      }
      EXPECT_EQ(asked->events, POLLOUT);
      waits.push_back(asked->fd);
    }
  }
  EXPECT_EQ(waits, c.waits);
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
     .out = kLine,
     .end = "exit 0"},
    {.name = "RepeatedPartialWrites",
     .faults = {shorten(1, 1), shorten(2, 16)},
     .sigpipe = kDefault,
     .requested = {18, 17, 1},
     .waits = {},
     .out = kLine,
     .end = "exit 0"},
    {.name = "ZeroBytesWrittenEndsTheWrite",
     .faults = {shorten(1, 0)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .out = "",
     .end = "exit 0"},
    {.name = "ZeroBytesAfterAPartialWrite",
     .faults = {shorten(1, 4), shorten(2, 0)},
     .sigpipe = kDefault,
     .requested = {18, 14},
     .waits = {},
     .out = first(4),
     .end = "exit 0"},
    {.name = "InterruptedWriteIsRetried",
     .faults = {fail_write(1, EINTR)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {},
     .out = kLine,
     .end = "exit 0"},
    {.name = "WouldBlockWaitsForRoom",
     .faults = {fail_write(1, EAGAIN)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1},
     .out = kLine,
     .end = "exit 0"},
    {.name = "InterruptedWaitIsResumed",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, EINTR)},
     .sigpipe = kDefault,
     .requested = {18, 18},
     .waits = {1, 1},
     .out = kLine,
     .end = "exit 0"},
    {.name = "FailedWaitEndsTheWrite",
     .faults = {fail_write(1, EAGAIN), fail_wait(1, ENOMEM)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {1},
     .out = "",
     .end = "exit 0"},
    {.name = "NoSpaceIsNotRetried",
     .faults = {fail_write(1, ENOSPC)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .out = "",
     .end = "exit 0"},
    {.name = "IoErrorAfterPartialWriteIsNotRetried",
     .faults = {shorten(1, 9), fail_write(2, EIO)},
     .sigpipe = kDefault,
     .requested = {18, 9},
     .waits = {},
     .out = first(9),
     .end = "exit 0"},
    {.name = "BrokenPipeWithSigpipeDefault",
     .faults = {fail_write(1, EPIPE)},
     .sigpipe = kDefault,
     .requested = {18},
     .waits = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeWithSigpipeIgnored",
     .faults = {fail_write(1, EPIPE)},
     .sigpipe = kIgnored,
     .requested = {18},
     .waits = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeWithSigpipeBlocked",
     .faults = {fail_write(1, EPIPE)},
     .sigpipe = kBlocked,
     .requested = {18},
     .waits = {},
     .out = "",
     .end = kSigpipeEnd},
    {.name = "BrokenPipeAfterPartialWrite",
     .faults = {shorten(1, 3), fail_write(2, EPIPE)},
     .sigpipe = kIgnored,
     .requested = {18, 15},
     .waits = {},
     .out = first(3),
     .end = kSigpipeEnd},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteFault, ::testing::ValuesIn(kWriteFaults),
                         case_name<WriteFaultCase>);

// ---- the tracer itself --------------------------------------------------------------------------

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

// A shortened write must look to the program like a real kernel's: rdx kept across the call.
TEST(Tracer, ShortenedWriteLeavesRdxAsAKernelDoes) {
  const TracedRun run = traced_run(fixture_launch("rdx-kept"), {shorten(1, 5)});
  EXPECT_EQ(describe(run.trace.status), "exit 0");
  EXPECT_EQ(run.outcome.out, first(5));
}

// As the kernel does, an injected EPIPE comes with a SIGPIPE, held while blocked: a program that
// only unblocks it after the failure is ended by it.
TEST(Tracer, BrokenPipeQueuesSigpipeAsTheKernelDoes) {
  const TracedRun run =
      traced_run(fixture_launch("unblock-on-failure", Sigpipe::kBlocked), {fail_write(1, EPIPE)});
  EXPECT_EQ(describe(run.trace.status), kSigpipeEnd);
}

// A program that writes for ever is stopped at the call limit, not left filling a pipe.
TEST(Tracer, StopsARunawayWriterAtTheCallLimit) {
  const TracedRun run = traced_run(fixture_launch("write-forever"));
  EXPECT_TRUE(run.trace.runaway);
  EXPECT_EQ(describe(run.trace.status), "signal " + std::to_string(SIGKILL));
  EXPECT_GE(run.outcome.out.size(), 1000 * kLine.size());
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

// The emulator logs the calls kelvoc makes after its exec: the same four as on x86-64, one of
// them a single write of the whole line to standard output.
TEST(EmulatedSyscalls, FourCallsAfterTheExecAndOneWriteOfTheLine) {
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
  EXPECT_EQ(log.names, (std::vector<std::string>{"rt_sigaction", "ppoll", "write", "exit_group"}));
  ASSERT_EQ(log.lines.size(), 4U);
  EXPECT_NE(log.lines[2].find(" write(1,"), std::string::npos) << log.lines[2];
  EXPECT_NE(log.lines[2].find(",18) = 18"), std::string::npos) << log.lines[2];
}

}  // namespace
