// What the test files share: naming parameterised tests after their cases, the table of closed
// standard descriptors, and how a death by SIGPIPE is described.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "launch.h"

// Names a parameterised test after the `name` of its case; each case type also has a PrintTo
// that prints just the name, so that test lists stay readable.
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
