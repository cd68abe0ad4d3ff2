// i386, the tracer itself a 32-bit process: the call number in orig_eax, the result in eax and the
// third argument in edx (PTRACE_GETREGS). The kernel's `int $0x80` keeps every other register.
#include "tracee.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include "regset.h"

namespace tracee {

namespace {

user_regs_struct read(pid_t pid) {
  user_regs_struct registers{};
  check_ptrace(ptrace(PTRACE_GETREGS, pid, nullptr, &registers), "PTRACE_GETREGS");
  return registers;
}

void write(pid_t pid, const user_regs_struct& registers) {
  check_ptrace(ptrace(PTRACE_SETREGS, pid, nullptr, &registers), "PTRACE_SETREGS");
}

}  // namespace

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  user_regs_struct registers = read(pid);
  registers.orig_eax = -1;
  write(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  user_regs_struct registers = read(pid);
  registers.edx = static_cast<long>(value);
  write(pid, registers);
}

void set_result(pid_t pid, long result) {
  user_regs_struct registers = read(pid);
  registers.eax = result;
  write(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  long result = SYS_write;
  unsigned long count = size;
  asm volatile("int $0x80" : "+a"(result), "+d"(count) : "b"(1L), "c"(data) : "memory");
  return count == size;
}

}  // namespace tracee
