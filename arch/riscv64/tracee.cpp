// riscv64: the call number in a7, the result in a0 and the third argument in a2 (NT_PRSTATUS). The
// kernel reads a7 again after the entry stop. Its `ecall` keeps every register but a0.
#include "tracee.h"

#include <asm/ptrace.h>
#include <sys/syscall.h>

#include "regset.h"

namespace tracee {

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  auto registers = read_registers<user_regs_struct>(pid);
  registers.a7 = static_cast<unsigned long>(-1);
  write_registers(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<user_regs_struct>(pid);
  registers.a2 = value;
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<user_regs_struct>(pid);
  registers.a0 = static_cast<unsigned long>(result);
  write_registers(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  register long a7 asm("a7") = SYS_write;
  register long a0 asm("a0") = 1;
  register const char* a1 asm("a1") = data;
  register unsigned long a2 asm("a2") = size;
  asm volatile("ecall" : "+r"(a0), "+r"(a2) : "r"(a7), "r"(a1) : "memory");
  return a2 == size;
}

}  // namespace tracee
