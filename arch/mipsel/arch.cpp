// mipsel (o32 ABI), the `syscall` instruction: the kernel takes the call number in v0 ($2), the
// first four arguments in a0-a3 ($4-$7) and the fifth and sixth on the stack, at 16($sp) and
// 20($sp), where a caller's frame has them. On return v0 holds the result, and a3 says whether
// the call failed, with v0 a positive errno then. at, v1, t0-t9 ($8-$15, $24, $25), hi and lo may
// come back changed.
//
// Every instruction here is placed by hand (`.set noreorder`), so that the assembler moves none of
// them into a branch's delay slot: whether it does depends on what lies around, -g's line notes
// among them, and every build type must make the same bytes. The one branch, _start's jal, has
// its slot filled by hand.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "teq $0, $0"

#ifdef KELVOC_FLOOR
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
// $30 and $31 zero; the stack 8-byte aligned, with the 16 bytes below it in which a callee may keep
// its four register arguments. Built as one static program (-mno-abicalls, -G0: its facts), main
// needs neither gp nor its own address in $25, and a plain jal reaches it. main's status in v0.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
    .set push
    .set noreorder
_start:
    move $30, $0
    move $31, $0
    li $8, -8
    and $29, $29, $8
    jal main
    addiu $29, $29, -16  # in the delay slot: done before main's first instruction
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

// The fifth and sixth arguments go where the kernel reads them: sp is lowered by a frame of 32
// bytes (the ABI keeps it 8-byte aligned), which holds them at 16 and 20, and raised again after
// the call. They come in t0 and t1 ($8, $9), which the kernel may overwrite anyway.
#define KELVOC_STACK_ARGUMENTS(store) \
  ".set push\n.set noreorder\naddiu $29, $29, -32\n" store "syscall\naddiu $29, $29, 32\n.set pop"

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
  register long t0 asm("$8");
  register long t1 asm("$9");
  asm volatile("syscall" : "+r"(v0), "=r"(a3), "=r"(t0), "=r"(t1) : : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall1(long number, long a) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a3 asm("$7");
  register long t0 asm("$8");
  register long t1 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "=r"(t0), "=r"(t1)
               : "r"(a0)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

long syscall2(long number, long a, long b) {
  register long v0 asm("$2") = number;
  register long a0 asm("$4") = a;
  register long a1 asm("$5") = b;
  register long a3 asm("$7");
  register long t0 asm("$8");
  register long t1 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "=r"(t0), "=r"(t1)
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
  register long t0 asm("$8");
  register long t1 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "=r"(a3), "=r"(t0), "=r"(t1)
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
  register long t0 asm("$8");
  register long t1 asm("$9");
  asm volatile("syscall"
               : "+r"(v0), "+r"(a3), "=r"(t0), "=r"(t1)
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
  register long t0 asm("$8") = e;
  register long t1 asm("$9");
  asm volatile(KELVOC_STACK_ARGUMENTS("sw $8, 16($29)\n")
               : "+r"(v0), "+r"(a3), "+r"(t0), "=r"(t1)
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
  register long t0 asm("$8") = e;
  register long t1 asm("$9") = f;
  asm volatile(KELVOC_STACK_ARGUMENTS("sw $8, 16($29)\nsw $9, 20($29)\n")
               : "+r"(v0), "+r"(a3), "+r"(t0), "+r"(t1)
               : "r"(a0), "r"(a1), "r"(a2)
               : KELVOC_SYSCALL_CLOBBERS);
  return result_of(v0, a3);
}

}  // namespace arch
