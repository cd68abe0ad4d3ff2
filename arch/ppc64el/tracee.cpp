// ppc64le: the call number in r0, the third argument in r5 and the result in r3 (NT_PRSTATUS). The
// kernel reads r0 again after the entry stop. How it reports a result depends on the instruction
// the process used, which the stop's trap number tells: after `sc` a failure sets cr0's
// summary-overflow bit and leaves a positive errno in r3; after `scv 0` (which glibc uses where the
// processor has it) r3 holds -errno, as on other architectures. Either may overwrite r0 and r4-r12,
// so the byte count's register is not kept: Linux 6.1 clears them on its way back from `sc`
// (qemu-user leaves them), and restores them as they stand when a tracer has stopped the call.
#include "tracee.h"

#include <asm/ptrace.h>
#include <sys/syscall.h>

#include "regset.h"

namespace tracee {

namespace {

constexpr unsigned long kSummaryOverflow = 0x10000000;  // cr0.SO in the condition register
constexpr unsigned long kTrapOfScv = 0x3000;            // the vector of `scv 0`
constexpr long kLargestErrno = 4095;

}  // namespace

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  auto registers = read_registers<pt_regs>(pid);
  registers.gpr[0] = static_cast<unsigned long>(-1);
  write_registers(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<pt_regs>(pid);
  registers.gpr[5] = value;
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<pt_regs>(pid);
  const bool failed = result < 0 && result >= -kLargestErrno;
  // The trap number's low bits are flags of the kernel's own.
  if ((registers.trap & ~0xfUL) == kTrapOfScv || !failed) {
    registers.gpr[3] = static_cast<unsigned long>(result);
  } else {
    registers.gpr[3] = static_cast<unsigned long>(-result);
  }
  if ((registers.trap & ~0xfUL) != kTrapOfScv) {
    registers.ccr = failed ? registers.ccr | kSummaryOverflow : registers.ccr & ~kSummaryOverflow;
  }
  write_registers(pid, registers);
}

// With `sc`, as kelvoc makes its calls. The kernel keeps no register that held an argument, so what
// it promises is the answer: a success (cr0.SO clear) of at most the bytes asked for.
bool write_keeps_count(const char* data, unsigned long size) {
  register long r0 asm("r0") = SYS_write;
  register long r3 asm("r3") = 1;
  register const char* r4 asm("r4") = data;
  register unsigned long r5 asm("r5") = size;
  unsigned long condition = 0;
  asm volatile("sc\n\tmfcr %[condition]"
               : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), [condition] "=r"(condition)
               :
               : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "xer");
  return (condition & kSummaryOverflow) == 0 && r3 > 0 && static_cast<unsigned long>(r3) <= size;
}

}  // namespace tracee
