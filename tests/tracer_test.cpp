// The tracer's own tests: what it injects looks to a program as the kernel's own answer does, and a
// program that never stops is stopped.
#include "tracer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "cases.h"
#include "launch.h"
#include "process.h"

namespace {

// The tracer's own tests, with stand-ins built for this machine: they run wherever it can trace.
class Tracer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> why = tracing_unavailable()) {
      GTEST_SKIP() << *why;
    }
  }
};

// A shortened write must look to the program like a real kernel's: the register of the byte count
// kept across the call, where the architecture's kernel keeps it.
TEST_F(Tracer, ShortenedWriteLeavesTheCountAsAKernelDoes) {
  const TracedRun run = traced_run(stand_in_launch("count-kept"), {shorten(1, 5)});
  EXPECT_TRUE(caller_sees(run.outcome, first(5), "exit 0"));
}

// As the kernel does, an injected EPIPE comes with a SIGPIPE, held while blocked: a program that
// only unblocks it after the failure is ended by it.
TEST_F(Tracer, BrokenPipeQueuesSigpipeAsTheKernelDoes) {
  const TracedRun run =
      traced_run(stand_in_launch("unblock-on-failure", Sigpipe::kBlocked), {fail_write(1, EPIPE)});
  EXPECT_TRUE(caller_sees(run.outcome, "", kSigpipeEnd));
}

// A program that writes for ever is stopped at the call limit, not left filling a pipe.
// In an emulated machine a traced call takes milliseconds, over sixty with seven machines on two
// busy cores: a low limit keeps the run short there, and it has a time limit of its own, far
// above what the launcher gives a run of kelvoc and below ctest's time-out.
TEST_F(Tracer, StopsARunawayWriterAtTheCallLimit) {
  Launch launch = stand_in_launch("write-forever");
  launch.time_limit = std::chrono::seconds(30);
  const TracedRun run = traced_run(launch, {}, 200);
  EXPECT_TRUE(run.trace.runaway);
  EXPECT_EQ(run.trace.calls.size(), 200U);
  EXPECT_EQ(describe(run.trace.status), "signal " + std::to_string(SIGKILL));
  EXPECT_GE(run.outcome.out.size(), 100 * kLine.size());
}

}  // namespace
