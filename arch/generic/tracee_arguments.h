// The arguments of the call at an entry stop, for the tests' tracer (tests/tracer.cpp): as
// PTRACE_GET_SYSCALL_INFO reports them. Where an architecture's kernel reports some wrongly, its
// folder holds its own tracee_arguments.h, found first.
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>

#include <algorithm>
#include <array>

namespace tracee {

inline std::array<unsigned long long, 6> call_arguments(pid_t /*pid*/,
                                                        const __ptrace_syscall_info& entry) {
  std::array<unsigned long long, 6> args{};
  std::ranges::copy(entry.entry.args, args.begin());
  return args;
}

}  // namespace tracee
