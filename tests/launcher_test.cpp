// The launcher's own tests: a run is ended at its time limit and at its output cap, and nothing it
// starts outlives it or its parent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

#include "descriptors.h"
#include "launch.h"
#include "process.h"

namespace {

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

// The stand-in writing for ever into the null device, which never fills.
Launch endless_launch(const Fd& null_device) {
  Launch launch = stand_in_launch("write-forever");
  launch.stdio = {kClosed, null_device.get(), kClosed};
  return launch;
}

TEST(Launcher, EndsARunAtItsTimeLimit) {
  const Fd null_device = open_file("/dev/null", O_WRONLY);
  Launch launch = endless_launch(null_device);
  launch.time_limit = std::chrono::seconds(1);
  Started started = start(launch);
  const std::string failure = failure_of(started);
  EXPECT_TRUE(failure.starts_with("stand_ins did not end within 1 s; output so far 0 bytes"))
      << failure;
  EXPECT_TRUE(ends_soon(started.ended));
}

// With a cap of its own, far below the default one, which an emulated machine's pipe does not
// reach within the time limit.
TEST(Launcher, EndsARunAtTheOutputCap) {
  Launch launch = stand_in_launch("write-forever");
  launch.output_cap = size_t{64} * 1024;
  Started started = start(launch);
  const std::string failure = failure_of(started);
  EXPECT_TRUE(failure.starts_with("stand_ins wrote more than 65536 bytes; output so far "))
      << failure;
  EXPECT_TRUE(ends_soon(started.ended));
}

// A Started that goes, on whatever way out of a test, takes its program's process group along.
TEST(Launcher, AStartedTakesItsProcessGroupAlong) {
  Launch launch = stand_in_launch("");
  launch.program = "/bin/sh";
  launch.argv = {"sh", "-c",
                 std::string(stand_ins_path()) + " write-forever >/dev/null & echo $!; wait"};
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

}  // namespace
