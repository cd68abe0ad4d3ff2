// armhf and armel (EABI), the `svc #0` instruction: the kernel takes the call number in r7 and the
// arguments in r0-r5; it returns the result, or -errno, in r0 and keeps every other register. r7 is
// also the frame pointer of Thumb code, so the build leaves out frame pointers
// (-fomit-frame-pointer) for the asm statements to have it.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP ".inst.n 0xdeff"

// The entry code is assembled in the compiler's instruction set: a Thumb function's address is odd,
// and the kernel starts a process at an odd entry address in Thumb state.
#ifdef __thumb__
#define KELVOC_INSTRUCTION_SET ".thumb\n.thumb_func"
#else
#define KELVOC_INSTRUCTION_SET ".arm"
#endif

#ifdef KELVOC_FLOOR
// Instructions that ARM, Thumb-2 and ARMv5's Thumb-1 all have.
asm(".syntax unified\n" KELVOC_FLOOR_START KELVOC_INSTRUCTION_SET R"(
_start:
    movs r7, #)" KELVOC_NUMBER(__NR_write) R"(
    movs r0, #1
    ldr r1, =floor_line
    movs r2, #18
    svc #0
    movs r7, #)" KELVOC_NUMBER(__NR_exit_group) R"(
    movs r0, #0
    svc #0
    .ltorg
)" KELVOC_FLOOR_END);
#else
// The same code in every instruction set armhf and armel may be built for: ARM, Thumb-2 and ARMv5's
// Thumb-1, which cannot clear low bits of sp itself. r7, r11 and lr zero (no frame pointer in
// Thumb's r7 or ARM's r11); the stack 8-byte aligned; main's status in r0.
asm(R"(
    .pushsection .text
    .syntax unified
    .globl _start
    .type _start, %function
    )" KELVOC_INSTRUCTION_SET R"(
_start:
    movs r7, #0
    mov r11, r7
    mov lr, r7
    mov r0, sp
    lsrs r0, r0, #3
    lsls r0, r0, #3
    mov sp, r0
    bl main
    movs r7, #)" KELVOC_NUMBER(__NR_exit_group) R"(
    svc #0
    movs r0, #0
    movs r7, #)" KELVOC_NUMBER(__NR_exit) R"(
    svc #0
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
  register long r7 asm("r7") = number;
  register long r0 asm("r0");
  asm volatile("svc #0" : "=r"(r0) : "r"(r7) : "memory");
  return r0;
}

long syscall1(long number, long a) {
  register long r7 asm("r7") = number;
  register long r0 asm("r0") = a;
  asm volatile("svc #0" : "+r"(r0) : "r"(r7) : "memory");
  return r0;
}

long syscall2(long number, long a, long b) {
  register long r7 asm("r7") = number;
  register long r0 asm("r0") = a;
  register long r1 asm("r1") = b;
  asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1) : "memory");
  return r0;
}

long syscall3(long number, long a, long b, long c) {
  register long r7 asm("r7") = number;
  register long r0 asm("r0") = a;
  register long r1 asm("r1") = b;
  register long r2 asm("r2") = c;
  asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2) : "memory");
  return r0;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long r7 asm("r7") = number;
  register long r0 asm("r0") = a;
  register long r1 asm("r1") = b;
  register long r2 asm("r2") = c;
  register long r3 asm("r3") = d;
  asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2), "r"(r3) : "memory");
  return r0;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long r7 asm("r7") = number;
  register long r0 asm("r0") = a;
  register long r1 asm("r1") = b;
  register long r2 asm("r2") = c;
  register long r3 asm("r3") = d;
  register long r4 asm("r4") = e;
  asm volatile("svc #0" : "+r"(r0) : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4) : "memory");
  return r0;
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long r7 asm("r7") = number;
  register long r0 asm("r0") = a;
  register long r1 asm("r1") = b;
  register long r2 asm("r2") = c;
  register long r3 asm("r3") = d;
  register long r4 asm("r4") = e;
  register long r5 asm("r5") = f;
  asm volatile("svc #0"
               : "+r"(r0)
               : "r"(r7), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(r5)
               : "memory");
  return r0;
}

}  // namespace arch
