// The tracer's own tests: what it injects looks to a program as the kernel's own answer does, and a
// program that never stops is stopped.
#include "tracer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// An answer at a place is given to that call whatever it is, and a rule for a number to every call
// of it from its place on; either skips the call and returns the value as it is, with no SIGPIPE
// for an EPIPE, as a seccomp filter answers.
TEST_F(Tracer, AnswersACallAtItsPlaceAndEveryCallOfANumberFromItsPlace) {
  Launch launch = stand_in_launch("write-forever");
  launch.time_limit = std::chrono::seconds(30);
  const std::vector<Syscall> calls = traced_run(launch, {}, 200).trace.calls;
  const auto first_write = std::ranges::find(calls, SYS_write, &Syscall::number) - calls.begin();
  ASSERT_LT(first_write + 4, 200);
  const auto place = static_cast<int>(first_write) + 1;
  const TracedRun run =
      traced_run(launch, {answer_at(place, -EPIPE), answer_every(SYS_write, 7, place + 2)},
                 static_cast<size_t>(place) + 4);
  ASSERT_EQ(run.trace.calls.size(), static_cast<size_t>(place + 4));
  for (int k = place; k <= place + 3; ++k) {
    const Syscall& call = run.trace.calls[static_cast<size_t>(k - 1)];
    EXPECT_EQ(call.number, SYS_write);
    EXPECT_EQ(call.answered, k != place + 1) << "call " << k;
    EXPECT_EQ(call.result, k == place ? -EPIPE : (k == place + 1 ? 18 : 7)) << "call " << k;
  }
  EXPECT_EQ(run.outcome.out, kLine) << "only the write that was not answered took the line";
  EXPECT_EQ(describe(run.trace.status), "signal " + std::to_string(SIGKILL));
}

}  // namespace
