// ppc64el, the `sc` instruction: the kernel takes the call number in r0 and the arguments in r3-r8.
// It returns the result in r3; on failure it sets the summary-overflow bit of cr0 and leaves a
// positive errno in r3. It may overwrite r0, r4-r12, cr0, ctr and xer.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "trap"

#ifdef KELVOC_FLOOR
// The program is linked low, so the line's address is a 32-bit one and needs no TOC pointer.
asm(KELVOC_FLOOR_START R"(
_start:
    li 0, )" KELVOC_NUMBER(__NR_write) R"(
    li 3, 1
    lis 4, floor_line@ha
    addi 4, 4, floor_line@l
    li 5, 18
    sc
    li 0, )" KELVOC_NUMBER(__NR_exit_group) R"(
    li 3, 0
    sc
)" KELVOC_FLOOR_END);
#else
// Compiled code finds its data through r2, the TOC pointer (ELFv2 ABI): load it first. The program
// is not position independent, so .TOC.'s address is known when it is linked. Then the stack
// 16-byte aligned under a minimal frame whose back chain is zero; the nop after the call is the
// slot the linker may use; main's status in r3.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
_start:
    lis 2, .TOC.@highest
    ori 2, 2, .TOC.@higher
    rldicr 2, 2, 32, 31
    oris 2, 2, .TOC.@h
    ori 2, 2, .TOC.@l
    clrrdi 1, 1, 4
    li 0, 0
    stdu 0, -32(1)
    bl main
    nop
    li 0, )" KELVOC_NUMBER(__NR_exit_group) R"(
    sc
    li 3, 0
    li 0, )" KELVOC_NUMBER(__NR_exit) R"(
    sc
    )" KELVOC_TRAP R"(
    .size _start, . - _start
    .popsection
)");
#endif  // KELVOC_FLOOR

// Turns the kernel's way of failing (cr0.SO set, a positive errno in r3) into -errno.
#define KELVOC_SC "sc\n\tbns+ 1f\n\tneg %1, %1\n1:"
#define KELVOC_SC_CLOBBERS "memory", "cr0", "r9", "r10", "r11", "r12", "ctr", "xer"

namespace arch {

void trap() {
  asm volatile(KELVOC_TRAP);
  __builtin_unreachable();
}

long syscall0(long number) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3");
  register long r4 asm("r4");
  register long r5 asm("r5");
  register long r6 asm("r6");
  register long r7 asm("r7");
  register long r8 asm("r8");
  asm volatile(KELVOC_SC
               : "+r"(r0), "=r"(r3), "=r"(r4), "=r"(r5), "=r"(r6), "=r"(r7), "=r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

long syscall1(long number, long a) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3") = a;
  register long r4 asm("r4");
  register long r5 asm("r5");
  register long r6 asm("r6");
  register long r7 asm("r7");
  register long r8 asm("r8");
  asm volatile(KELVOC_SC
               : "+r"(r0), "+r"(r3), "=r"(r4), "=r"(r5), "=r"(r6), "=r"(r7), "=r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

long syscall2(long number, long a, long b) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3") = a;
  register long r4 asm("r4") = b;
  register long r5 asm("r5");
  register long r6 asm("r6");
  register long r7 asm("r7");
  register long r8 asm("r8");
  asm volatile(KELVOC_SC
               : "+r"(r0), "+r"(r3), "+r"(r4), "=r"(r5), "=r"(r6), "=r"(r7), "=r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

long syscall3(long number, long a, long b, long c) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3") = a;
  register long r4 asm("r4") = b;
  register long r5 asm("r5") = c;
  register long r6 asm("r6");
  register long r7 asm("r7");
  register long r8 asm("r8");
  asm volatile(KELVOC_SC
               : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "=r"(r6), "=r"(r7), "=r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3") = a;
  register long r4 asm("r4") = b;
  register long r5 asm("r5") = c;
  register long r6 asm("r6") = d;
  register long r7 asm("r7");
  register long r8 asm("r8");
  asm volatile(KELVOC_SC
               : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "=r"(r7), "=r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3") = a;
  register long r4 asm("r4") = b;
  register long r5 asm("r5") = c;
  register long r6 asm("r6") = d;
  register long r7 asm("r7") = e;
  register long r8 asm("r8");
  asm volatile(KELVOC_SC
               : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "=r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long r0 asm("r0") = number;
  register long r3 asm("r3") = a;
  register long r4 asm("r4") = b;
  register long r5 asm("r5") = c;
  register long r6 asm("r6") = d;
  register long r7 asm("r7") = e;
  register long r8 asm("r8") = f;
  asm volatile(KELVOC_SC
               : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8)
               :
               : KELVOC_SC_CLOBBERS);
  return r3;
}

}  // namespace arch
