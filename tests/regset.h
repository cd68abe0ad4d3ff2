// A stopped process's registers in one of the kernel's register sets (NT_PRSTATUS: the general
// registers, as core files hold them), in the architecture's own structure for that set.
#pragma once

#include <elf.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tracee {

inline void check_ptrace(long result, const char* request) {
  if (result != 0) {
    throw std::runtime_error(std::string(request) + ": " + std::strerror(errno));
  }
}

template <typename Registers>
Registers read_registers(pid_t pid, unsigned long set = NT_PRSTATUS) {
  Registers registers{};
  iovec io{.iov_base = &registers, .iov_len = sizeof registers};
  check_ptrace(ptrace(PTRACE_GETREGSET, pid, set, &io), "PTRACE_GETREGSET");
  return registers;
}

template <typename Registers>
void write_registers(pid_t pid, Registers registers, unsigned long set = NT_PRSTATUS) {
  iovec io{.iov_base = &registers, .iov_len = sizeof registers};
  check_ptrace(ptrace(PTRACE_SETREGSET, pid, set, &io), "PTRACE_SETREGSET");
}

}  // namespace tracee
