// kelvoc as its callers see it: the bytes on its streams and how it ends, for each kind of standard
// stream and inherited signal state a caller can hand it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "launch.h"

namespace {

// A scratch directory of the test's own, removed with the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "kelvoc-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Fd null_device() { return open_file("/dev/null", O_RDWR); }

// kelvoc started with `out` as standard output, the null device as input and a pipe of the test's
// as error output, whose other end `err` tells afterwards what was written there.
struct Started {
  pid_t pid;
  Fd err;
};

Started start_with_output(int out, Sigpipe sigpipe = Sigpipe::kDefault) {
  Pipe err = make_pipe();
  const Fd in = null_device();
  Launch launch = kelvoc_launch();
  launch.stdio = {in.get(), out, err.write.get()};
  launch.sigpipe = sigpipe;
  return {spawn(launch), std::move(err.read)};
}

// ---- arguments and environment ------------------------------------------------------------------

struct InvocationCase {
  const char* name;
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;
  bool no_argv = false;  // started with argc == 0
};

void PrintTo(const InvocationCase& c, std::ostream* os) { *os << c.name; }

class IgnoresInvocation : public ::testing::TestWithParam<InvocationCase> {};

TEST_P(IgnoresInvocation, PrintsTheGreetingAndExitsZero) {
  const InvocationCase& c = GetParam();
  Launch launch = kelvoc_launch();
  if (c.no_argv) {
    launch.argv.clear();
  }
  launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
  launch.env = c.env;
  const Fd in = null_device();
  const Outcome outcome = run_captured(launch, in.get());
  EXPECT_EQ(outcome.out, kGreeting);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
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

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class WritesTheLine : public ::testing::TestWithParam<OutputCase> {};

TEST_P(WritesTheLine, ExactlyOnce) {
  const ScratchDir dir;
  OutputSink sink = GetParam().make(dir);
  const Started child = start_with_output(sink.given.get());
  sink.given.reset();
  EXPECT_EQ(describe(wait_for(child.pid)), "exit 0");
  EXPECT_EQ(sink.arrived(), GetParam().expected);
  EXPECT_EQ(read_all(child.err.get()), "");
}

OutputSink file_sink(const std::string& path, const std::string& before, int flags) {
  { std::ofstream(path, std::ios::binary) << before; }
  return {open_file(path, O_WRONLY | flags), [path] { return file_contents(path); }};
}

OutputSink pipe_sink(const ScratchDir& /*unused*/) {
  auto pipe = std::make_shared<Pipe>(make_pipe());
  return {std::move(pipe->write), [pipe] { return read_all(pipe->read.get()); }};
}

OutputSink socket_sink(const ScratchDir& /*unused*/) {
  auto ends = std::make_shared<std::array<Fd, 2>>(make_socket_pair());
  return {std::move((*ends)[1]), [ends] { return read_all((*ends)[0].get()); }};
}

OutputSink terminal_sink(const ScratchDir& /*unused*/) {
  auto terminal = std::make_shared<Terminal>(make_terminal());
  Fd device(dup(terminal->device.get()));
  return {std::move(device),
          [terminal] { return read_available(terminal->controller.get(), 5000); }};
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

TEST(StandardInput, PipeDataIsLeftUnread) {
  Pipe in = make_pipe();
  ASSERT_EQ(write(in.write.get(), "pending input\n", 14), 14);
  const Outcome outcome = run_captured(kelvoc_launch(), in.read.get());
  in.write.reset();
  EXPECT_EQ(outcome.out, kGreeting);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
  EXPECT_EQ(read_all(in.read.get()), "pending input\n");
}

TEST(StandardInput, FileOffsetIsUnmoved) {
  const ScratchDir dir;
  { std::ofstream(dir.file("in")) << "file input\n"; }
  const Fd in = open_file(dir.file("in"), O_RDONLY);
  const Outcome outcome = run_captured(kelvoc_launch(), in.get());
  EXPECT_EQ(outcome.out, kGreeting);
  EXPECT_EQ(describe(outcome.status), "exit 0");
  EXPECT_EQ(lseek(in.get(), 0, SEEK_CUR), 0);
}

TEST(StandardInput, TypedTerminalInputIsLeftUnread) {
  const Terminal terminal = make_terminal();
  ASSERT_EQ(write(terminal.controller.get(), "typed\n", 6), 6);
  const Outcome outcome = run_captured(kelvoc_launch(), terminal.device.get());
  EXPECT_EQ(outcome.out, kGreeting);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
  EXPECT_EQ(read_available(terminal.device.get(), 5000), "typed\n");
}

TEST(StandardInput, ClosedChangesNothing) {
  const Outcome outcome = run_captured(kelvoc_launch(), kClosed);
  EXPECT_EQ(outcome.out, kGreeting);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(describe(outcome.status), "exit 0");
}

// ---- a reader that has gone ---------------------------------------------------------------------

struct BrokenPipeCase {
  const char* name;
  Sigpipe sigpipe;
  bool socket;
};

void PrintTo(const BrokenPipeCase& c, std::ostream* os) { *os << c.name; }

class BrokenPipe : public ::testing::TestWithParam<BrokenPipeCase> {};

TEST_P(BrokenPipe, EndsBySigpipeInSilence) {
  Fd out;
  if (GetParam().socket) {
    std::array<Fd, 2> ends = make_socket_pair();
    out = std::move(ends[1]);
  } else {
    out = std::move(make_pipe().write);  // the read end is gone with the temporary
  }
  const Started child = start_with_output(out.get(), GetParam().sigpipe);
  EXPECT_EQ(describe(wait_for(child.pid)), "signal " + std::to_string(SIGPIPE));
  EXPECT_EQ(read_all(child.err.get()), "");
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

struct ClosedCase {
  const char* name;
  std::array<bool, 3> closed;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptors, ExitZeroAndNothingOnTheOpenOnes) {
  const std::array<bool, 3>& closed = GetParam().closed;
  const Fd in = null_device();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  Launch launch = kelvoc_launch();
  launch.stdio = {closed[0] ? kClosed : in.get(), closed[1] ? kClosed : out.write.get(),
                  closed[2] ? kClosed : err.write.get()};
  const pid_t pid = spawn(launch);
  out.write.reset();
  err.write.reset();
  EXPECT_EQ(read_all(out.read.get()), closed[1] ? "" : kGreeting);
  EXPECT_EQ(read_all(err.read.get()), "");
  EXPECT_EQ(describe(wait_for(pid)), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"Output", {false, true, false}},
                                           ClosedCase{"All", {true, true, true}},
                                           ClosedCase{"Input", {true, false, false}},
                                           ClosedCase{"Error", {false, false, true}},
                                           ClosedCase{"InputAndOutput", {true, true, false}},
                                           ClosedCase{"InputAndError", {true, false, true}}),
                         case_name<ClosedCase>);

// ---- outputs that refuse the write --------------------------------------------------------------

struct RefusingCase {
  const char* name;
  std::function<Fd(const ScratchDir&)> open_output;
};

void PrintTo(const RefusingCase& c, std::ostream* os) { *os << c.name; }

class RefusedWrite : public ::testing::TestWithParam<RefusingCase> {};

TEST_P(RefusedWrite, IsNotReported) {
  const ScratchDir dir;
  const Fd out = GetParam().open_output(dir);
  const Started child = start_with_output(out.get());
  EXPECT_EQ(describe(wait_for(child.pid)), "exit 0");
  EXPECT_EQ(read_all(child.err.get()), "");
}

Fd open_full_device(const ScratchDir& /*unused*/) { return open_file("/dev/full", O_WRONLY); }

Fd open_read_only_file(const ScratchDir& dir) {
  return open_file(dir.file("ro"), O_RDONLY | O_CREAT);
}

Fd open_read_end_of_pipe(const ScratchDir& /*unused*/) { return std::move(make_pipe().read); }

INSTANTIATE_TEST_SUITE_P(Cases, RefusedWrite,
                         ::testing::Values(RefusingCase{"FullDevice", open_full_device},
                                           RefusingCase{"ReadOnlyFile", open_read_only_file},
                                           RefusingCase{"ReadEndOfPipe", open_read_end_of_pipe}),
                         case_name<RefusingCase>);

// ---- a full non-blocking pipe -------------------------------------------------------------------

char process_state(pid_t pid) {
  const std::string stat = file_contents("/proc/" + std::to_string(pid) + "/stat");
  const size_t end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos ? '?' : stat.at(end_of_name + 2);
}

TEST(FullNonBlockingPipe, WaitsAsleepAndDeliversOnceDrained) {
  Pipe out = make_pipe(O_NONBLOCK);
  std::string filler;
  const std::string block(4096, 'x');
  for (;;) {
    const ssize_t n = write(out.write.get(), block.data(), block.size());
    if (n <= 0) {
      break;
    }
    filler.append(block, 0, static_cast<size_t>(n));
  }
  ASSERT_EQ(errno, EAGAIN);

  const Started child = start_with_output(out.write.get());
  const pid_t pid = child.pid;
  out.write.reset();

  // It must come to sleep waiting for room, neither giving up nor spinning on the full pipe.
  char state = '?';
  for (int i = 0; i < 500 && state != 'S'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = process_state(pid);
  }
  EXPECT_EQ(state, 'S');
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended with " << describe(status);

  const int read_end = out.read.get();
  fcntl(read_end, F_SETFL, 0);
  EXPECT_EQ(read_all(read_end), filler + kGreeting);
  EXPECT_EQ(describe(wait_for(pid)), "exit 0");
  EXPECT_EQ(read_all(child.err.get()), "");
}

}  // namespace
