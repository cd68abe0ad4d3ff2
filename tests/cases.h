// What the test files share: naming parameterised tests after their cases, the table of closed
// standard descriptors, the line, how a death by SIGPIPE is described, and what a caller sees of a
// run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "launch.h"
#include "process.h"

// Names a parameterised test after the `name` of its case; each case type also has a PrintTo
// that prints just the name, so that test lists stay readable. GoogleTest calls those from its
// templates alone, which an editor's checker may not instantiate: [[maybe_unused]] says so.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

// Which of descriptors 0, 1 and 2 the caller leaves closed: every combination but none.
struct ClosedCase {
  const char* name;
  std::array<bool, 3> closed;
};

inline void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<ClosedCase> kClosedCases = {
    {.name = "Input", .closed = {true, false, false}},
    {.name = "Output", .closed = {false, true, false}},
    {.name = "Error", .closed = {false, false, true}},
    {.name = "InputAndOutput", .closed = {true, true, false}},
    {.name = "InputAndError", .closed = {true, false, true}},
    {.name = "OutputAndError", .closed = {false, true, true}},
    {.name = "All", .closed = {true, true, true}},
};

// The greeting, and its first `bytes` bytes.
inline const std::string kLine = kGreeting;
inline std::string first(size_t bytes) { return kLine.substr(0, bytes); }

inline const std::string kSigpipeEnd = "signal " + std::to_string(SIGPIPE);

// What a caller sees of a run, all of it at once so that no test forgets a part: exactly `out` on
// standard output, nothing on standard error, and an end as `end` says it ("exit 0", "signal 13":
// as describe() puts it). Where standard output is no captured stream of the run, `outcome.out` is
// what arrived where it went, or nothing when nothing can. A failure shows all three as they were,
// and the first byte where two outputs differ before either ends.
// Bytes as a failure shows them: a long run (a full pipe's filler) by its size and its end.
inline std::string shown(const std::string& bytes) {
  constexpr size_t kShown = 64;
  if (bytes.size() <= kShown) {
    return ::testing::PrintToString(bytes);
  }
  return std::to_string(bytes.size()) + " bytes ending " +
         ::testing::PrintToString(bytes.substr(bytes.size() - (kShown / 2)));
}

inline ::testing::AssertionResult caller_sees(const Outcome& outcome, const std::string& out,
                                              const std::string& end) {
  const std::string ended = describe(outcome.status);
  ::testing::AssertionResult seen = outcome.out == out && outcome.err.empty() && ended == end
                                        ? ::testing::AssertionSuccess()
                                        : ::testing::AssertionFailure();
  seen << "standard output " << shown(outcome.out) << ", standard error " << shown(outcome.err)
       << ", " << ended << "; expected output " << shown(out) << ", no error, " << end;
  const auto [got, wanted] = std::ranges::mismatch(outcome.out, out);
  if (got != outcome.out.end() && wanted != out.end()) {
    seen << "; the outputs first differ at byte " << (got - outcome.out.begin());
  }
  return seen;
}
