// aarch64: the result in x0 and the third argument in x2 (NT_PRSTATUS); the call number is a
// register set of its own (NT_ARM_SYSTEM_CALL), since the kernel has read x8 before the entry stop.
// The kernel's `svc #0` keeps every register but x0.
#include "tracee.h"

#include <asm/ptrace.h>
#include <elf.h>
#include <sys/syscall.h>

#include "regset.h"

namespace tracee {

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) { write_registers(pid, -1, NT_ARM_SYSTEM_CALL); }

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<user_pt_regs>(pid);
  registers.regs[2] = value;
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<user_pt_regs>(pid);
  registers.regs[0] = static_cast<unsigned long long>(result);
  write_registers(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  register long x8 asm("x8") = SYS_write;
  register long x0 asm("x0") = 1;
  register const char* x1 asm("x1") = data;
  register unsigned long x2 asm("x2") = size;
  asm volatile("svc #0" : "+r"(x0), "+r"(x2) : "r"(x8), "r"(x1) : "memory");
  return x2 == size;
}

}  // namespace tracee
