// arm (EABI, armhf and armel): the result in r0 and the third argument in r2 (NT_PRSTATUS: r0-r15,
// cpsr and orig_r0 in turn). The kernel keeps the call number apart once the call has begun, so a
// request of its own changes it (PTRACE_SET_SYSCALL). Its `svc #0` keeps every register but r0.
#include "tracee.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include "regset.h"

namespace tracee {

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  check_ptrace(ptrace(PTRACE_SET_SYSCALL, pid, nullptr, -1L), "PTRACE_SET_SYSCALL");
}

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<user_regs>(pid);
  registers.uregs[2] = static_cast<unsigned long>(value);
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<user_regs>(pid);
  registers.uregs[0] = static_cast<unsigned long>(result);
  write_registers(pid, registers);
}

// r7, which takes the call number, is also Thumb code's frame pointer, so the asm sets it itself
// and puts it back.
bool write_keeps_count(const char* data, unsigned long size) {
  register long r0 asm("r0") = 1;
  register const char* r1 asm("r1") = data;
  register unsigned long r2 asm("r2") = size;
  asm volatile("push {r7}\n\tmov r7, %[number]\n\tsvc #0\n\tpop {r7}"
               : "+r"(r0), "+r"(r2)
               : "r"(r1), [number] "r"(static_cast<long>(SYS_write))
               : "memory");
  return r2 == size;
}

}  // namespace tracee
