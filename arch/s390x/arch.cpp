// s390x, the `svc 0` instruction: the kernel takes the call number in r1 and the arguments in
// r2-r7; it returns the result, or -errno, in r2 and keeps every other register.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "j .+2"

#ifdef KELVOC_FLOOR
// The call number fits in the svc instruction itself.
asm(KELVOC_FLOOR_START R"(
_start:
    lghi %r2, 1
    larl %r3, floor_line
    lghi %r4, 18
    svc )" KELVOC_NUMBER(__NR_write) R"(
    lghi %r2, 0
    svc )" KELVOC_NUMBER(__NR_exit_group) R"(
)" KELVOC_FLOOR_END);
#else
// r15 is the stack pointer: 8-byte aligned, with the 160-byte save area that every called function
// may use below it and a zero back chain; main's status in r2.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
_start:
    nill %r15, 0xfff8
    aghi %r15, -160
    xc 0(8,%r15), 0(%r15)
    brasl %r14, main
    lghi %r1, )" KELVOC_NUMBER(__NR_exit_group) R"(
    svc 0
    lghi %r2, 0
    lghi %r1, )" KELVOC_NUMBER(__NR_exit) R"(
    svc 0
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
  register long r1 asm("r1") = number;
  register long r2 asm("r2");
  asm volatile("svc 0" : "=r"(r2) : "r"(r1) : "memory", "cc");
  return r2;
}

long syscall1(long number, long a) {
  register long r1 asm("r1") = number;
  register long r2 asm("r2") = a;
  asm volatile("svc 0" : "+r"(r2) : "r"(r1) : "memory", "cc");
  return r2;
}

long syscall2(long number, long a, long b) {
  register long r1 asm("r1") = number;
  register long r2 asm("r2") = a;
  register long r3 asm("r3") = b;
  asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3) : "memory", "cc");
  return r2;
}

long syscall3(long number, long a, long b, long c) {
  register long r1 asm("r1") = number;
  register long r2 asm("r2") = a;
  register long r3 asm("r3") = b;
  register long r4 asm("r4") = c;
  asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory", "cc");
  return r2;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long r1 asm("r1") = number;
  register long r2 asm("r2") = a;
  register long r3 asm("r3") = b;
  register long r4 asm("r4") = c;
  register long r5 asm("r5") = d;
  asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4), "r"(r5) : "memory", "cc");
  return r2;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long r1 asm("r1") = number;
  register long r2 asm("r2") = a;
  register long r3 asm("r3") = b;
  register long r4 asm("r4") = c;
  register long r5 asm("r5") = d;
  register long r6 asm("r6") = e;
  asm volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4), "r"(r5), "r"(r6) : "memory", "cc");
  return r2;
}

// r6 and r7 are registers the ABI has a function keep for its caller: as register variables they
// are saved and restored by the compiler itself.
long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long r1 asm("r1") = number;
  register long r2 asm("r2") = a;
  register long r3 asm("r3") = b;
  register long r4 asm("r4") = c;
  register long r5 asm("r5") = d;
  register long r6 asm("r6") = e;
  register long r7 asm("r7") = f;
  asm volatile("svc 0"
               : "+r"(r2)
               : "r"(r1), "r"(r3), "r"(r4), "r"(r5), "r"(r6), "r"(r7)
               : "memory", "cc");
  return r2;
}

}  // namespace arch
