// How the harness's own system calls fail: with a std::runtime_error of what failed and why.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

inline int check(int result, const char* what) {
  if (result < 0) {
    fail(what);
  }
  return result;
}
