// mips64el (n64 ABI), the `syscall` instruction: the kernel takes the call number in v0 ($2) and
// the arguments in a0-a5 ($4-$9). It returns the result in v0 and sets a3 ($7) when the call
// failed, v0 then holding a positive errno. It may overwrite at, v1, a4-a7 ($8-$11), t0-t3
// ($12-$15), t8 and t9 ($24, $25), and hi and lo.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "teq $0, $0"

#ifdef KELVOC_FLOOR
// Linked low (its facts' -Ttext-segment), so the line's address is a 32-bit one.
asm(KELVOC_FLOOR_START R"(
    .set push
    .set noreorder
_start:
    li $2, )" KELVOC_NUMBER(__NR_write) R"(
    li $4, 1
    lui $5, %hi(floor_line)
    addiu $5, $5, %lo(floor_line)
    li $6, 18
    syscall
    li $2, )" KELVOC_NUMBER(__NR_exit_group) R"(
    li $4, 0
    syscall
    .set pop
)" KELVOC_FLOOR_END);
#else
// $30 and $31 zero; the stack 16-byte aligned. The program is built without the calling conventions
// of shared code (-mno-abicalls) and with no small data reached through gp (-G0), so main needs
// neither gp nor its own address in $25, and a plain jal reaches it. main's status in v0.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
    .set push
    .set noreorder
_start:
    move $30, $0
    move $31, $0
    li $8, -16
    and $29, $29, $8
    jal main
    nop
    move $4, $2
    li $2, )" KELVOC_NUMBER(__NR_exit_group) R"(
    syscall
    li $2, )" KELVOC_NUMBER(__NR_exit) R"(
    syscall
    )" KELVOC_TRAP R"(
    .set pop
    .size _start, . - _start
    .popsection
)");
#endif  // KELVOC_FLOOR

#define KELVOC_SYSCALL_CLOBBERS \
  "$1", "$3", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo", "memory"

namespace arch {

void trap() {
  asm volatile(KELVOC_TRAP);
  __builtin_unreachable();
}

namespace {

long result_of(long v0, long a3) { return a3 != 0 ? -v0 : v0; }

}  // namespace

long syscall0(long number) {
  register long v0 asm("$2") = number;
  register long a3 asm("$7");
  register long a4 asm("$8");
  register long a5 asm("$9");
  asm volatile("syscall" : "+r"(v0), "=r"(a3), "=r"(a4), "=r"(a5) : : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall1(long number, long a) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a3 asm("$7");
  register long a4 asm("$8");
  register long a5 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "=r"(a4), "=r"(a5)
               : "r"(a0)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall2(long number, long a, long b) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a1 asm("$5") = b;
  register long a3 asm("$7");
  register long a4 asm("$8");
  register long a5 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "=r"(a4), "=r"(a5)
               : "r"(a0), "r"(a1)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall3(long number, long a, long b, long c) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a1 asm("$5") = b;
  register long a2 asm("$6") = c;
  register long a3 asm("$7");
  register long a4 asm("$8");
  register long a5 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "=r"(a4), "=r"(a5)
               : "r"(a0), "r"(a1), "r"(a2)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall4(long number, long a, long b, long c, long d) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a1 asm("$5") = b;
  register long a2 asm("$6") = c;
  register long a3 asm("$7") = d;
  register long a4 asm("$8");
  register long a5 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "+r"(a3), "=r"(a4), "=r"(a5)
               : "r"(a0), "r"(a1), "r"(a2)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a1 asm("$5") = b;
  register long a2 asm("$6") = c;
  register long a3 asm("$7") = d;
  register long a4 asm("$8") = e;
  register long a5 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "+r"(a3), "+r"(a4), "=r"(a5)
               : "r"(a0), "r"(a1), "r"(a2)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a1 asm("$5") = b;
  register long a2 asm("$6") = c;
  register long a3 asm("$7") = d;
  register long a4 asm("$8") = e;
  register long a5 asm("$9") = f;
  asm volatile("syscall"
               : "+r"(v0), "+r"(a3), "+r"(a4), "+r"(a5)
               : "r"(a0), "r"(a1), "r"(a2)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

}  // namespace arch
