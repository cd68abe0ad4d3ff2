// mipsel (o32), in the kernel's register set (NT_PRSTATUS: 32-bit words after six of padding,
// which <sys/user.h>'s EF_REG numbers count): v0 ($2) holds the call's number at the entry stop,
// where writing it changes the call, and its result at the exit stop; a2 ($6) the third argument,
// which the kernel keeps; a3 ($7) is set for a failure, v0 then holding a positive errno.
#include "tracee.h"

#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include <array>

#include "regset.h"

namespace tracee {

namespace {

using Registers = std::array<elf_greg_t, ELF_NGREG>;  // elf_gregset_t, as a value
constexpr long kLargestErrno = 4095;

}  // namespace

long call_number(const __ptrace_syscall_info& entry) { return static_cast<long>(entry.entry.nr); }

void skip_call(pid_t pid) {
  auto registers = read_registers<Registers>(pid);
  registers[EF_REG2] = static_cast<elf_greg_t>(-1);
  write_registers(pid, registers);
}

void set_third_argument(pid_t pid, unsigned long long value) {
  auto registers = read_registers<Registers>(pid);
  registers[EF_REG6] = static_cast<elf_greg_t>(value);
  write_registers(pid, registers);
}

void set_result(pid_t pid, long result) {
  auto registers = read_registers<Registers>(pid);
  const bool failed = result < 0 && result >= -kLargestErrno;
  registers[EF_REG2] = static_cast<elf_greg_t>(failed ? -result : result);
  registers[EF_REG7] = failed ? 1 : 0;
  write_registers(pid, registers);
}

bool write_keeps_count(const char* data, unsigned long size) {
  register long v0 asm("$2") = SYS_write;
  register long a0 asm("$4") = 1;
  register const char* a1 asm("$5") = data;
  register unsigned long a2 asm("$6") = size;
  register long a3 asm("$7");
  asm volatile("syscall"
               : "+r"(v0), "+r"(a2), "=r"(a3)
               : "r"(a0), "r"(a1)
               : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25",
                 "hi", "lo", "memory");
  return a3 == 0 && a2 == size;
}

}  // namespace tracee
