// The arguments of the call at an entry stop, for the tests' tracer. The kernel (6.1, bookworm's)
// reports the fifth and sixth of an o32 call, which the process left at 16($sp) and 20($sp), by
// reading those addresses in the memory of the process that asks, the tracer, not the traced one:
// zero where the tracer has nothing mapped there, else whatever it has. So they are read here from
// the traced process's stack, and the first four, its registers, are taken as reported.
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tracee {

inline std::array<unsigned long long, 6> call_arguments(pid_t pid,
                                                        const __ptrace_syscall_info& entry) {
  constexpr unsigned long kSlotBytes = 4;  // the caller's frame holds a word for each argument
  std::array<unsigned long long, 6> args{};
  std::ranges::copy(entry.entry.args, args.begin());
  for (unsigned long slot = 4; slot < args.size(); ++slot) {
    const unsigned long address =
        static_cast<unsigned long>(entry.stack_pointer) + (kSlotBytes * slot);
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
    if (errno != 0) {
      throw std::runtime_error(std::string("PTRACE_PEEKDATA of the stack: ") +
                               std::strerror(errno));
    }
    args[slot] = static_cast<unsigned long>(word);
  }
  return args;
}

}  // namespace tracee
