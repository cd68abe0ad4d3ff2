// loongarch64: the call number in a7, the result in a0 and the third argument in a2 (NT_PRSTATUS:
// regs[11], regs[4] and regs[6]). The kernel reads a7 again after the entry stop, so a number that
// is no call's skips the call. By the entry stop it has moved the first argument to orig_a0 and put
// -ENOSYS in a0, so a skipped call returns -ENOSYS unless the exit stop sets a0. Its `syscall 0`
// keeps every register but a0 and the temporaries t0-t8.
#include "tracee.h"

#include <asm/ptrace.h>
#include <sys/syscall.h>

#include "regset.h"

namespace tracee {

namespace {

constexpr int kA0 = 4;
constexpr int kA2 = 6;
constexpr int kA7 = 11;

}  // namespace

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  auto registers = read_registers<user_pt_regs>(pid);
  registers.regs[kA7] = static_cast<unsigned long>(-1);
  write_registers(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<user_pt_regs>(pid);
  registers.regs[kA2] = value;
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<user_pt_regs>(pid);
  registers.regs[kA0] = static_cast<unsigned long>(result);
  write_registers(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  register long a7 asm("$a7") = SYS_write;
  register long a0 asm("$a0") = 1;
  register const char* a1 asm("$a1") = data;
  register unsigned long a2 asm("$a2") = size;
  asm volatile("syscall 0"
               : "+r"(a0), "+r"(a2)
               : "r"(a7), "r"(a1)
               : "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7", "$t8", "memory");
  return a2 == size;
}

}  // namespace tracee
