// kelvoc as its callers see it: the bytes on its streams and how it ends, for each kind of standard
// stream and inherited signal state a caller can hand it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "check.h"
#include "descriptors.h"
#include "launch.h"
#include "process.h"
#include "tracer.h"

namespace {

// A scratch directory of the test's own, removed with the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "kelvoc-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// kelvoc with `out` as standard output, the null device as input and error output captured.
Launch with_output(int out, Sigpipe sigpipe = Sigpipe::kDefault) {
  Launch launch = captured_kelvoc_launch();
  launch.stdio[1] = out;
  launch.sigpipe = sigpipe;
  return launch;
}

// ---- arguments and environment ------------------------------------------------------------------

struct InvocationCase {
  const char* name;
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;
  bool no_argv = false;  // started with an empty argument vector
};

[[maybe_unused]] void PrintTo(const InvocationCase& c, std::ostream* os) { *os << c.name; }

class IgnoresInvocation : public ::testing::TestWithParam<InvocationCase> {};

TEST_P(IgnoresInvocation, PrintsTheGreetingAndExitsZero) {
  const InvocationCase& c = GetParam();
  Launch launch = captured_kelvoc_launch();
  if (c.no_argv) {
    launch.argv.clear();
  }
  launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
  launch.env = c.env;
  const Outcome outcome = run(launch);
  EXPECT_TRUE(caller_sees(outcome, kGreeting, "exit 0"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoresInvocation,
    ::testing::Values(InvocationCase{"Plain", {}, {"PATH=/usr/bin:/bin"}},
                      InvocationCase{"Help", {"--help"}, {}},
                      InvocationCase{"Version", {"--version"}, {}},
                      InvocationCase{"ShortOptions", {"-h", "-V", "-v", "-"}, {}},
                      InvocationCase{"EndOfOptions", {"--", "file"}, {}},
                      InvocationCase{"OddBytes", {"", "%s%n%x", "\xff\xfe", "a b\nc"}, {}},
                      InvocationCase{"HugeArgument", {std::string(100000, 'x')}, {}},
                      // Linux (since 5.18) hands a program started with no arguments at all
                      // the vector {""}: argc 1 and an empty argv[0].
                      InvocationCase{"NoArgv", {}, {}, true},
                      InvocationCase{"EmptyEnvironment", {}, {}},
                      InvocationCase{"LocaleAndOddEntries",
                                     {},
                                     {"LANG=tr_TR.UTF-8", "LC_ALL=de_DE", "POSIXLY_CORRECT=1",
                                      "TERM=dumb", "NOEQUALSSIGN", "=", "HOME="}}),
    case_name<InvocationCase>);

// ---- what arrives on each kind of standard output -----------------------------------------------

// Hands out a standard output of one kind, then reads back what arrived on it.
struct OutputSink {
  Fd given;                              // what the child gets as descriptor 1
  std::function<std::string()> arrived;  // holds the other end open until it has read
};

struct OutputCase {
  const char* name;
  std::function<OutputSink(const ScratchDir&)> make;
  std::string expected;
};

[[maybe_unused]] void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class WritesTheLine : public ::testing::TestWithParam<OutputCase> {};

TEST_P(WritesTheLine, ExactlyOnce) {
  const ScratchDir dir;
  OutputSink sink = GetParam().make(dir);
  Started child = start(with_output(sink.given.get()));
  sink.given.reset();
  Outcome outcome = finish(child);
  outcome.out = sink.arrived();  // standard output was the sink
  EXPECT_TRUE(caller_sees(outcome, GetParam().expected, "exit 0"));
}

OutputSink file_sink(const std::string& path, const std::string& before, int flags) {
  {
    std::ofstream(path, std::ios::binary) << before;
  }
  return {.given = open_file(path, O_WRONLY | flags),
          .arrived = [path] { return file_contents(path); }};
}

OutputSink pipe_sink(const ScratchDir& /*unused*/) {
  auto pipe = std::make_shared<Pipe>(make_pipe());
  return {.given = std::move(pipe->write),
          .arrived = [pipe] { return read_all(pipe->read.get()); }};
}

OutputSink socket_sink(const ScratchDir& /*unused*/) {
  auto ends = std::make_shared<std::array<Fd, 2>>(make_socket_pair());
  return {.given = std::move((*ends)[1]), .arrived = [ends] { return read_all((*ends)[0].get()); }};
}

OutputSink terminal_sink(const ScratchDir& /*unused*/) {
  auto terminal = std::make_shared<Terminal>(make_terminal());
  Fd device(dup(terminal->device.get()));
  return {.given = std::move(device),
          .arrived = [terminal] { return read_available(terminal->controller.get(), 5000); }};
}

OutputSink new_file_sink(const ScratchDir& dir) { return file_sink(dir.file("out"), "", O_TRUNC); }

OutputSink appending_file_sink(const ScratchDir& dir) {
  return file_sink(dir.file("out"), "earlier\n", O_APPEND);
}

INSTANTIATE_TEST_SUITE_P(Cases, WritesTheLine,
                         ::testing::Values(OutputCase{"File", new_file_sink, kGreeting},
                                           OutputCase{"FileInAppendMode", appending_file_sink,
                                                      std::string("earlier\n") + kGreeting},
                                           OutputCase{"Pipe", pipe_sink, kGreeting},
                                           OutputCase{"Socket", socket_sink, kGreeting},
                                           OutputCase{"Terminal", terminal_sink, kGreeting}),
                         case_name<OutputCase>);

// ---- standard input is never read ---------------------------------------------------------------

Outcome run_with_input(int in) {
  Launch launch = captured_kelvoc_launch();
  launch.stdio[0] = in;
  return run(launch);
}

TEST(StandardInput, PipeDataIsLeftUnread) {
  Pipe in = make_pipe();
  ASSERT_EQ(write(in.write.get(), "pending input\n", 14), 14);
  const Outcome outcome = run_with_input(in.read.get());
  in.write.reset();
  EXPECT_TRUE(caller_sees(outcome, kGreeting, "exit 0"));
  EXPECT_EQ(read_all(in.read.get()), "pending input\n");
}

TEST(StandardInput, FileOffsetIsUnmoved) {
  const ScratchDir dir;
  {
    std::ofstream(dir.file("in")) << "file input\n";
  }
  const Fd in = open_file(dir.file("in"), O_RDONLY);
  const Outcome outcome = run_with_input(in.get());
  EXPECT_TRUE(caller_sees(outcome, kGreeting, "exit 0"));
  EXPECT_EQ(lseek(in.get(), 0, SEEK_CUR), 0);
}

TEST(StandardInput, TypedTerminalInputIsLeftUnread) {
  const Terminal terminal = make_terminal();
  ASSERT_EQ(write(terminal.controller.get(), "typed\n", 6), 6);
  const Outcome outcome = run_with_input(terminal.device.get());
  EXPECT_TRUE(caller_sees(outcome, kGreeting, "exit 0"));
  EXPECT_EQ(read_available(terminal.device.get(), 5000), "typed\n");
}

TEST(StandardInput, ClosedChangesNothing) {
  const Outcome outcome = run_with_input(kClosed);
  EXPECT_TRUE(caller_sees(outcome, kGreeting, "exit 0"));
}

// ---- a reader that has gone ---------------------------------------------------------------------

struct BrokenPipeCase {
  const char* name;
  Sigpipe sigpipe;
  bool socket;
};

[[maybe_unused]] void PrintTo(const BrokenPipeCase& c, std::ostream* os) { *os << c.name; }

class BrokenPipe : public ::testing::TestWithParam<BrokenPipeCase> {};

TEST_P(BrokenPipe, EndsBySigpipeInSilence) {
  Fd out;
  if (GetParam().socket) {
    std::array<Fd, 2> ends = make_socket_pair();
    out = std::move(ends[1]);
  } else {
    out = std::move(make_pipe().write);  // the read end is gone with the temporary
  }
  const Outcome outcome = run(with_output(out.get(), GetParam().sigpipe));
  EXPECT_TRUE(caller_sees(outcome, "", kSigpipeEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenPipe,
    ::testing::Values(BrokenPipeCase{"PipeDefault", Sigpipe::kDefault, false},
                      BrokenPipeCase{"PipeIgnored", Sigpipe::kIgnored, false},
                      BrokenPipeCase{"PipeBlocked", Sigpipe::kBlocked, false},
                      BrokenPipeCase{"PipeIgnoredAndBlocked", Sigpipe::kIgnoredAndBlocked, false},
                      BrokenPipeCase{"SocketDefault", Sigpipe::kDefault, true},
                      BrokenPipeCase{"SocketIgnored", Sigpipe::kIgnored, true},
                      BrokenPipeCase{"SocketBlocked", Sigpipe::kBlocked, true}),
    case_name<BrokenPipeCase>);

// ---- closed standard descriptors ----------------------------------------------------------------

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, ExitZeroAndNothingOnTheOpenOnes) {
  const std::array<bool, 3>& closed = GetParam().closed;
  const Outcome outcome = run(captured_kelvoc_launch(closed));
  EXPECT_TRUE(caller_sees(outcome, closed[1] ? "" : kGreeting, "exit 0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedDescriptors, ::testing::ValuesIn(kClosedCases),
                         case_name<ClosedCase>);

// ---- a /dev/null that is not the null device ---------------------------------------------------

// In a root made without devices, the first "> /dev/null" of a script makes it a file; a sandbox
// may put a terminal there. Neither may get the line, and a terminal must not become kelvoc's:
// as a session leader's controlling terminal it would be hung up when kelvoc exits, and its
// process group sent SIGHUP.
struct StandInCase {
  const char* name;
  bool terminal;  // a terminal at /dev/null, else a file
  std::array<bool, 3> closed;
};

[[maybe_unused]] void PrintTo(const StandInCase& c, std::ostream* os) { *os << c.name; }

class NullDeviceStandIn : public ::testing::TestWithParam<StandInCase> {};

TEST_P(NullDeviceStandIn, GetsNothingAndBecomesNoTerminal) {
  const StandInCase& c = GetParam();
  if (const std::optional<std::string> why = mount_namespace_unavailable()) {
    GTEST_SKIP() << *why;
  }
  const ScratchDir dir;
  std::optional<Terminal> terminal;
  Launch launch = captured_kelvoc_launch(c.closed);
  if (c.terminal) {
    terminal = make_terminal();
    launch.null_device = ttyname(terminal->device.get());
  } else {
    launch.null_device = dir.file("null");
    std::ofstream{launch.null_device};
  }
  launch.session_leader = true;
  // Where kelvoc can be traced, its controlling terminal is read as it exits.
  Outcome outcome;
  if (kelvoc_emulator() == nullptr && !tracing_unavailable()) {
    const TracedRun run = traced_run(launch);
    outcome = run.outcome;
    EXPECT_EQ(run.trace.controlling_terminal, 0) << "kelvoc made the terminal at /dev/null its own";
  } else {
    outcome = run(launch);
  }
  EXPECT_TRUE(caller_sees(outcome, c.closed[1] ? "" : kGreeting, "exit 0"));
  const std::string got = c.terminal ? read_available(terminal->controller.get(), 100)
                                     : file_contents(launch.null_device);
  EXPECT_EQ(got, "") << "what was put at /dev/null got bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NullDeviceStandIn,
    ::testing::Values(StandInCase{"FileOutputClosed", false, {false, true, false}},
                      StandInCase{"FileAllClosed", false, {true, true, true}},
                      StandInCase{"TerminalOutputClosed", true, {false, true, false}},
                      StandInCase{"TerminalAllClosed", true, {true, true, true}}),
    case_name<StandInCase>);

// ---- outputs that refuse the write --------------------------------------------------------------

struct RefusingCase {
  const char* name;
  std::function<Fd(const ScratchDir&)> open_output;
};

[[maybe_unused]] void PrintTo(const RefusingCase& c, std::ostream* os) { *os << c.name; }

class RefusedWrite : public ::testing::TestWithParam<RefusingCase> {};

TEST_P(RefusedWrite, IsNotReported) {
  const ScratchDir dir;
  const Fd out = GetParam().open_output(dir);
  const Outcome outcome = run(with_output(out.get()));
  EXPECT_TRUE(caller_sees(outcome, "", "exit 0"));
}

Fd open_full_device(const ScratchDir& /*unused*/) { return open_file("/dev/full", O_WRONLY); }

Fd open_read_only_file(const ScratchDir& dir) {
  return open_file(dir.file("ro"), O_RDONLY | O_CREAT);
}

Fd open_read_end_of_pipe(const ScratchDir& /*unused*/) { return std::move(make_pipe().read); }

// Open, but good for nothing but naming the file: poll cannot tell it from a closed descriptor.
Fd open_path_only(const ScratchDir& /*unused*/) { return open_file("/dev/null", O_PATH); }

INSTANTIATE_TEST_SUITE_P(Cases, RefusedWrite,
                         ::testing::Values(RefusingCase{"FullDevice", open_full_device},
                                           RefusingCase{"ReadOnlyFile", open_read_only_file},
                                           RefusingCase{"ReadEndOfPipe", open_read_end_of_pipe},
                                           RefusingCase{"PathOnlyDescriptor", open_path_only}),
                         case_name<RefusingCase>);

// ---- a write past the file-size limit -----------------------------------------------------------

struct FileSizeCase {
  const char* name;
  unsigned long limit;
  std::string kept;
};

[[maybe_unused]] void PrintTo(const FileSizeCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<FileSizeCase> {};

// The write fails with EFBIG like any other failure: silent, status 0, and what fit stays written.
TEST_P(FileSizeLimit, StopsTheWriteQuietly) {
  const ScratchDir dir;
  const Fd out = open_file(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
  Launch launch = with_output(out.get());
  launch.file_size_limit = GetParam().limit;
  Outcome outcome = run(launch);
  outcome.out = file_contents(dir.file("out"));  // standard output was the file
  EXPECT_TRUE(caller_sees(outcome, GetParam().kept, "exit 0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimit,
                         ::testing::Values(FileSizeCase{"NothingFits", 0, ""},
                                           FileSizeCase{"TenBytesFit", 10, "hi this is"}),
                         case_name<FileSizeCase>);

// ---- the first process of a PID namespace -------------------------------------------------------

// Why the first process of a PID namespace cannot be tested here, or nothing when it can (as far as
// that can be known before trying).
std::optional<std::string> pid_namespace_unavailable() {
  if (kelvoc_emulator() != nullptr) {
    return std::string("kelvoc runs under ") + kelvoc_emulator() +
           ", which hangs as the first process of a PID namespace: it raises the guest's SIGPIPE "
           "on itself, which the kernel drops there; the suite under the architecture's own kernel "
           "covers this";
  }
  if (tests_run_under_emulator()) {
    return "these tests and kelvoc run under a user-mode emulator (qemu-user: ptrace is not "
           "there), which hangs as the first process of a PID namespace; under a real kernel this "
           "runs";
  }
  return std::nullopt;
}

struct PidNamespaceCase {
  const char* name;
  Sigpipe sigpipe;
};

[[maybe_unused]] void PrintTo(const PidNamespaceCase& c, std::ostream* os) { *os << c.name; }

class FirstProcessOfPidNamespace : public ::testing::TestWithParam<PidNamespaceCase> {};

// There the kernel drops SIGPIPE, even one the process sends itself: the broken pipe must still
// not pass for success.
TEST_P(FirstProcessOfPidNamespace, ExitsWithTheStatusOfASigpipeDeath) {
  const Fd out = std::move(make_pipe().write);  // the read end is gone with the temporary
  if (const std::optional<std::string> why = pid_namespace_unavailable()) {
    GTEST_SKIP() << *why;
  }
  Launch launch = with_output(out.get(), GetParam().sigpipe);
  launch.own_pid_namespace = true;
  Started child;
  try {
    child = start(launch);
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << "no PID namespace of its own can be made here (it needs root or "
                    "unprivileged user namespaces, and clone3): "
                 << error.what();
  }
  const Outcome outcome = finish(child);
  EXPECT_TRUE(caller_sees(outcome, "", "exit 141"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstProcessOfPidNamespace,
                         ::testing::Values(PidNamespaceCase{"SigpipeDefault", Sigpipe::kDefault},
                                           PidNamespaceCase{"SigpipeIgnored", Sigpipe::kIgnored}),
                         case_name<PidNamespaceCase>);

// ---- a full non-blocking pipe -------------------------------------------------------------------

// Everything a non-blocking descriptor holds now.
std::string read_held(int fd) {
  std::string held;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    held.append(buffer, static_cast<size_t>(n));
  }
  return held;
}

struct FullPipeCase {
  const char* name;
  Sigpipe sigpipe;
  bool reader_leaves;  // the reader closes its end instead of draining the pipe
  std::string end;
  // A soft open-file limit kelvoc starts under. At 0 the kernel refuses any poll (EINVAL), even of
  // an open descriptor.
  std::optional<unsigned long> descriptor_limit = std::nullopt;
  bool own_pid_namespace = false;  // started as the first process of a PID namespace
};

[[maybe_unused]] void PrintTo(const FullPipeCase& c, std::ostream* os) { *os << c.name; }

class FullNonBlockingPipe : public ::testing::TestWithParam<FullPipeCase> {};

TEST_P(FullNonBlockingPipe, WaitsAsleepUntilTheReaderActs) {
  const FullPipeCase& c = GetParam();
  if (c.descriptor_limit == 0UL && kelvoc_emulator() != nullptr) {
    GTEST_SKIP() << "kelvoc runs under " << kelvoc_emulator()
                 << ", which cannot open kelvoc's executable under an open-file limit of 0; under "
                    "the architecture's own kernel this runs";
  }
  if (c.descriptor_limit == 0UL && tests_run_under_emulator()) {
    GTEST_SKIP() << "these tests and kelvoc run under a user-mode emulator (qemu-user: ptrace is "
                    "not there), which cannot start kelvoc under an open-file limit of 0; under a "
                    "real kernel this runs";
  }
  if (const std::optional<std::string> why = pid_namespace_unavailable();
      why && c.own_pid_namespace) {
    GTEST_SKIP() << *why;
  }
  FullPipe out;
  ASSERT_EQ(errno, EAGAIN);
  Launch launch = with_output(out.pipe.write.get(), c.sigpipe);
  launch.descriptor_limit = c.descriptor_limit;
  launch.own_pid_namespace = c.own_pid_namespace;
  Started child;
  try {
    child = start(launch);
  } catch (const std::runtime_error& error) {
    if (!c.own_pid_namespace) {
      throw;
    }
    GTEST_SKIP() << "no PID namespace of its own can be made here (it needs root or "
                    "unprivileged user namespaces, and clone3): "
                 << error.what();
  }
  // The open file description is the caller's as well: kelvoc must leave it non-blocking.
  const Fd shared(dup(out.pipe.write.get()));
  out.pipe.write.reset();

  // It must come to sleep waiting for room, neither giving up nor spinning on the full pipe. Under
  // an emulator the process is the emulator's, which sleeps while kelvoc's wait does.
  const std::string sleeper = kelvoc_emulator() == nullptr
                                  ? std::string("kelvoc")
                                  : std::string(kelvoc_emulator()) + ", which runs kelvoc,";
  char state = '?';
  for (int i = 0; i < 500 && state != 'S' && state != 'Z'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = process_state(child.pid);
  }
  EXPECT_EQ(state, 'S') << sleeper << " is not asleep";
  // Asleep, it holds what it was given and nothing more. Under an emulator the descriptors are the
  // emulator's, with its own among them: not looked at there.
  if (kelvoc_emulator() == nullptr) {
    std::vector<std::string> held;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child.pid) + "/fd")) {
      held.push_back(entry.path().filename());
    }
    std::ranges::sort(held);
    EXPECT_EQ(held, (std::vector<std::string>{"0", "1", "2"}));
  }
  // Looked at without reaping it, so that how it ended is still there for finish() to tell.
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(ended.si_pid, 0) << "it ended before the reader acted";

  // The read end is non-blocking too: take what the pipe holds, let kelvoc write into the room
  // and end, then take what it wrote (`shared` keeps the pipe from ever reaching its end).
  std::string arrived;
  if (c.reader_leaves) {
    out.pipe.read.reset();
  } else {
    arrived = read_held(out.pipe.read.get());
  }
  Outcome outcome = finish(child);
  if (!c.reader_leaves) {
    arrived += read_held(out.pipe.read.get());
  }
  outcome.out = arrived;  // standard output was the full pipe
  EXPECT_TRUE(caller_sees(outcome, c.reader_leaves ? "" : out.filler + kGreeting, c.end));
  EXPECT_NE(fcntl(shared.get(), F_GETFL) & O_NONBLOCK, 0) << "O_NONBLOCK was cleared";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullNonBlockingPipe,
    ::testing::Values(
        FullPipeCase{"DrainedThenDelivers", Sigpipe::kDefault, false, "exit 0"},
        FullPipeCase{"ReaderLeaves", Sigpipe::kDefault, true, kSigpipeEnd},
        FullPipeCase{"ReaderLeavesSigpipeIgnored", Sigpipe::kIgnored, true, kSigpipeEnd},
        FullPipeCase{"OpenFileLimitZeroDrainedThenDelivers", Sigpipe::kDefault, false, "exit 0", 0},
        FullPipeCase{"OpenFileLimitZeroReaderLeaves", Sigpipe::kDefault, true, kSigpipeEnd, 0},
        FullPipeCase{"OpenFileLimitZeroReaderLeavesFirstProcessOfPidNamespace", Sigpipe::kDefault,
                     true, "exit 141", 0, true}),
    case_name<FullPipeCase>);

// ---- a full socket whose poll says POLLERR alone ------------------------------------------------

// A TCP connection over loopback whose sending end is full and non-blocking and has a
// MSG_ZEROCOPY completion waiting in its error queue: its poll answers POLLERR without POLLOUT,
// and a write says EAGAIN, until the receiver reads. Small buffers keep the kernel from growing
// them.
struct FullSocketWithAnError {
  Fd sender;
  Fd receiver;
  std::string sent;
  // Why no completion can be queued here, where SO_ZEROCOPY is not there; then nothing is sent.
  std::optional<std::string> unavailable;
  // MSG_ZEROCOPY sends these bytes from where they stand, possibly after send has returned (the
  // loopback copies them when it delivers them), so they live as long as the fixture.
  const std::string zerocopied = std::string(100, 'z');

  FullSocketWithAnError() {
    const int small = 4096;
    const Fd listener(check(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
    check(setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), "SO_RCVBUF");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    check(bind(listener.get(), any, length), "bind");
    check(listen(listener.get(), 1), "listen");
    check(getsockname(listener.get(), any, &length), "getsockname");
    sender = Fd(check(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
    check(setsockopt(sender.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), "SO_SNDBUF");
    check(connect(sender.get(), any, length), "connect");
    receiver = Fd(check(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC), "accept4"));
    const int on = 1;
    if (setsockopt(sender.get(), SOL_SOCKET, SO_ZEROCOPY, &on, sizeof on) < 0) {
      if (errno != ENOPROTOOPT) {
        fail("SO_ZEROCOPY");
      }
      unavailable = tests_run_under_emulator()
                        ? "these tests run under a user-mode emulator (qemu-user), which has no "
                          "SO_ZEROCOPY (ENOPROTOOPT): no completion can wait in the error queue"
                        : "this kernel has no SO_ZEROCOPY (ENOPROTOOPT): no completion can wait "
                          "in the error queue";
      return;
    }
    check(fcntl(sender.get(), F_SETFL, O_NONBLOCK), "O_NONBLOCK");
    send_all(zerocopied, MSG_ZEROCOPY);
    // Fill it until, looked at three times over 0.6 s, it still takes nothing: room keeps
    // appearing for a while as what was sent moves over to the receiving end, longest in an
    // emulated machine.
    for (int still_full = 0; still_full < 3;) {
      const size_t before = sent.size();
      for (const size_t block : {size_t{4096}, size_t{1}}) {
        while (send_all(std::string(block, 'x'), 0)) {
        }
      }
      still_full = sent.size() == before ? still_full + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // Whether the socket took all of `bytes`, which then count as sent.
  bool send_all(const std::string& bytes, int flags) {
    const ssize_t n = send(sender.get(), bytes.data(), bytes.size(), flags);
    if (n > 0) {
      sent.append(bytes, 0, static_cast<size_t>(n));
    }
    return n == static_cast<ssize_t>(bytes.size());
  }
};

TEST(SocketWithAnErrorQueued, WaitsAsleepUntilTheReaderReads) {
  FullSocketWithAnError out;
  if (out.unavailable) {
    GTEST_SKIP() << *out.unavailable;
  }
  pollfd state{.fd = out.sender.get(), .events = POLLOUT, .revents = 0};
  ASSERT_EQ(poll(&state, 1, 0), 1);
  if (state.revents != POLLERR) {
    GTEST_SKIP() << "this kernel's full socket polls " << state.revents
                 << ", not POLLERR alone: no completion waits in its error queue";
  }
  Started child = start(with_output(out.sender.get()));
  out.sender.reset();  // the receiver sees the end of the stream once kelvoc has gone

  // A wait that took the error for room would never sleep, every call answered at once: looked at
  // every 10 ms for half a second, it would never be found asleep. One that pauses between its
  // waits is asleep most of the time, and a tenth of it where an emulated machine on a loaded host
  // makes each of a round's calls slow. Under
  // an emulator the process is the emulator's, which sleeps while kelvoc's pause does.
  int asleep = 0;
  constexpr int kLooks = 50;
  for (int i = 0; i < kLooks; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    asleep += process_state(child.pid) == 'S' ? 1 : 0;
  }
  EXPECT_GE(asleep, kLooks / 10) << "asleep in " << asleep << " of " << kLooks << " looks";
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(ended.si_pid, 0) << "it ended before the reader read";

  std::future<Outcome> finished =
      std::async(std::launch::async, [&child] { return finish(child); });
  const std::string arrived = read_all(out.receiver.get());
  Outcome outcome = finished.get();
  outcome.out = arrived;  // standard output was the socket
  EXPECT_TRUE(caller_sees(outcome, out.sent + kGreeting, "exit 0"));
}

}  // namespace
