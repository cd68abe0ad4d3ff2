// riscv64, the `ecall` instruction: the kernel takes the call number in a7 and the arguments in
// a0-a5; it returns the result, or -errno, in a0 and keeps every other register.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "ebreak"

#ifdef KELVOC_FLOOR
// No linker relaxation: it could reach the line through gp, which nothing here sets up.
asm(KELVOC_FLOOR_START R"(
_start:
    .option push
    .option norelax
    li a7, )" KELVOC_NUMBER(__NR_write) R"(
    li a0, 1
    lla a1, floor_line
    li a2, 18
    ecall
    li a7, )" KELVOC_NUMBER(__NR_exit_group) R"(
    li a0, 0
    ecall
    .option pop
)" KELVOC_FLOOR_END);
#else
// Compiled code may reach data relative to gp, which the linker may assume points at
// __global_pointer$: set it first, without letting the linker turn this very load into one
// relative to gp. Then s0 and ra zero; the stack 16-byte aligned; main's status in a0.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
_start:
    .option push
    .option norelax
    lla gp, __global_pointer$
    .option pop
    li s0, 0
    li ra, 0
    andi sp, sp, -16
    call main
    li a7, )" KELVOC_NUMBER(__NR_exit_group) R"(
    ecall
    li a0, 0
    li a7, )" KELVOC_NUMBER(__NR_exit) R"(
    ecall
    )" KELVOC_TRAP R"(
    .size _start, . - _start
    .popsection
)");
#endif  // KELVOC_FLOOR

namespace arch {

void trap() {
  asm volatile(KELVOC_TRAP);
  __builtin_unreachable();
}

long syscall0(long number) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0");
  asm volatile("ecall" : "=r"(a0) : "r"(a7) : "memory");
  return a0;
}

long syscall1(long number, long a) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0") = a;
  asm volatile("ecall" : "+r"(a0) : "r"(a7) : "memory");
  return a0;
}

long syscall2(long number, long a, long b) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0") = a;
  register long a1 asm("a1") = b;
  asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1) : "memory");
  return a0;
}

long syscall3(long number, long a, long b, long c) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0") = a;
  register long a1 asm("a1") = b;
  register long a2 asm("a2") = c;
  asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2) : "memory");
  return a0;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0") = a;
  register long a1 asm("a1") = b;
  register long a2 asm("a2") = c;
  register long a3 asm("a3") = d;
  asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3) : "memory");
  return a0;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0") = a;
  register long a1 asm("a1") = b;
  register long a2 asm("a2") = c;
  register long a3 asm("a3") = d;
  register long a4 asm("a4") = e;
  asm volatile("ecall" : "+r"(a0) : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4) : "memory");
  return a0;
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long a7 asm("a7") = number;
  register long a0 asm("a0") = a;
  register long a1 asm("a1") = b;
  register long a2 asm("a2") = c;
  register long a3 asm("a3") = d;
  register long a4 asm("a4") = e;
  register long a5 asm("a5") = f;
  asm volatile("ecall"
               : "+r"(a0)
               : "r"(a7), "r"(a1), "r"(a2), "r"(a3), "r"(a4), "r"(a5)
               : "memory");
  return a0;
}

}  // namespace arch
