// loong64, the `syscall 0` instruction: the kernel takes the call number in a7 and the arguments in
// a0-a5; it returns the result, or -errno, in a0. It may overwrite the temporaries t0-t8, which its
// entry does not save.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "break 0"

#ifdef KELVOC_FLOOR
asm(KELVOC_FLOOR_START R"(
_start:
    li.w $a7, )" KELVOC_NUMBER(__NR_write) R"(
    li.w $a0, 1
    la.local $a1, floor_line
    li.w $a2, 18
    syscall 0
    li.w $a7, )" KELVOC_NUMBER(__NR_exit_group) R"(
    li.w $a0, 0
    syscall 0
)" KELVOC_FLOOR_END);
#else
// Compiled code reaches its data relative to the program counter: no global pointer to set. fp and
// ra zero; the stack 16-byte aligned (its low four bits cleared); main's status in a0.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
_start:
    move $fp, $zero
    move $ra, $zero
    bstrins.d $sp, $zero, 3, 0
    bl main
    li.w $a7, )" KELVOC_NUMBER(__NR_exit_group) R"(
    syscall 0
    move $a0, $zero
    li.w $a7, )" KELVOC_NUMBER(__NR_exit) R"(
    syscall 0
    )" KELVOC_TRAP R"(
    .size _start, . - _start
    .popsection
)");
#endif  // KELVOC_FLOOR

#define KELVOC_SYSCALL_CLOBBERS \
  "$t0", "$t1", "$t2", "$t3", "$t4", "$t5", "$t6", "$t7", "$t8", "memory"

namespace arch {

void trap() {
  asm volatile(KELVOC_TRAP);
  __builtin_unreachable();
}

long syscall0(long number) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0");
  asm volatile("syscall 0" : "=r"(a0) : "r"(a7) : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

long syscall1(long number, long a) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0") = a;
  asm volatile("syscall 0" : "+r"(a0) : "r"(a7) : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

long syscall2(long number, long a, long b) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0") = a;
  register long a1 asm("$a1") = b;
  asm volatile("syscall 0" : "+r"(a0) : "r"(a7), "r"(a1) : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

long syscall3(long number, long a, long b, long c) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0") = a;
  register long a1 asm("$a1") = b;
  register long a2 asm("$a2") = c;
  asm volatile("syscall 0" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0") = a;
  register long a1 asm("$a1") = b;
  register long a2 asm("$a2") = c;
  register long a3 asm("$a3") = d;
  asm volatile("syscall 0"
               : "+r"(a0)
               : "r"(a7), "r"(a1), "r"(a2), "r"(a3)
               : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0") = a;
  register long a1 asm("$a1") = b;
  register long a2 asm("$a2") = c;
  register long a3 asm("$a3") = d;
  register long a4 asm("$a4") = e;
  asm volatile("syscall 0"
               : "+r"(a0)
               : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4)
               : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long a7 asm("$a7") = number;
  register long a0 asm("$a0") = a;
  register long a1 asm("$a1") = b;
  register long a2 asm("$a2") = c;
  register long a3 asm("$a3") = d;
  register long a4 asm("$a4") = e;
  register long a5 asm("$a5") = f;
  asm volatile("syscall 0"
               : "+r"(a0)
               : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(a5)
               : KELVOC_SYSCALL_CLOBBERS);
  return a0;
}

}  // namespace arch
