#pragma once

#include <gtest/gtest.h>

#include <string>

// Names a parameterised test after the `name` of its case; each case type also has a PrintTo
// that prints just the name, so that test lists stay readable.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}
