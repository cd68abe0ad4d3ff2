// x86-64, and a 32-bit i386 process on an x86-64 kernel, which the tracer sees through the same
// 64-bit view of the registers (PTRACE_GETREGS): the call number in orig_rax, the result in rax
// (eax) and the third argument in rdx (edx). The kernel's `syscall` overwrites rcx and r11 and
// keeps every other register; its `int $0x80` keeps them all.
#include "tracee.h"

#include <linux/audit.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include <cstddef>
#include <iterator>

#include "i386_calls.h"
#include "regset.h"

namespace tracee {

namespace {

#define KELVOC_X86_64_NUMBER(i386, x86_64) SYS_##x86_64,
constexpr long kNumbersOfI386Calls[] = {KELVOC_I386_CALLS(KELVOC_X86_64_NUMBER)};

// PTRACE_GETREGS rather than regset.h's PTRACE_GETREGSET: for an i386 process the register set
// comes in i386's own layout, while PTRACE_GETREGS gives the same 64-bit view for both.
user_regs_struct read(pid_t pid) {
  user_regs_struct registers{};
  check_ptrace(ptrace(PTRACE_GETREGS, pid, nullptr, &registers), "PTRACE_GETREGS");
  return registers;
}

void write(pid_t pid, const user_regs_struct& registers) {
  check_ptrace(ptrace(PTRACE_SETREGS, pid, nullptr, &registers), "PTRACE_SETREGS");
}

}  // namespace

long call_number(const __ptrace_syscall_info& entry) {
  const auto number = static_cast<long>(entry.entry.nr);
  if (entry.arch != AUDIT_ARCH_I386) {
    return number;
  }
  for (size_t i = 0; i < std::size(kNumbersOfI386Calls); ++i) {
    if (kI386CallNumbers[i] == number) {
      return kNumbersOfI386Calls[i];
    }
  }
  return -1;
}

void skip_call(pid_t pid) {
  user_regs_struct registers = read(pid);
  registers.orig_rax = static_cast<unsigned long long>(-1);
  write(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  user_regs_struct registers = read(pid);
  registers.rdx = value;
  write(pid, registers);
}

void set_result(pid_t pid, long result) {
  user_regs_struct registers = read(pid);
  registers.rax = static_cast<unsigned long long>(result);
  write(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  long result = SYS_write;
  unsigned long count = size;
  asm volatile("syscall" : "+a"(result), "+d"(count) : "D"(1L), "S"(data) : "rcx", "r11", "memory");
  return count == size;
}

}  // namespace tracee
