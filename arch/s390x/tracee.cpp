// s390x: the call number and then the result in r2 (NT_PRSTATUS), the third argument in r4. At the
// entry stop r2 holds the number (the first argument is kept apart, in orig_gpr2): the kernel
// takes a number written there for the call, and skips an invalid one. Its `svc 0` keeps every
// register but r2.
#include "tracee.h"

#include <asm/ptrace.h>
#include <sys/syscall.h>

#include "regset.h"

namespace tracee {

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  auto registers = read_registers<s390_regs>(pid);
  registers.gprs[2] = static_cast<unsigned long>(-1);
  write_registers(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<s390_regs>(pid);
  registers.gprs[4] = value;
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<s390_regs>(pid);
  registers.gprs[2] = static_cast<unsigned long>(result);
  write_registers(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  register long r1 asm("r1") = SYS_write;
  register long r2 asm("r2") = 1;
  register const char* r3 asm("r3") = data;
  register unsigned long r4 asm("r4") = size;
  asm volatile("svc 0" : "+r"(r2), "+r"(r4) : "r"(r1), "r"(r3) : "memory", "cc");
  return r4 == size;
}

}  // namespace tracee
