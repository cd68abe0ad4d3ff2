// arm64, the `svc #0` instruction: the kernel takes the call number in x8 and the arguments in
// x0-x5; it returns the result, or -errno, in x0 and keeps every other register.
#include "../arch.h"

#include <asm/unistd.h>

// A debug exception rather than a system call, so a seccomp filter that refuses both exits cannot
// refuse this.
#define KELVOC_TRAP "brk #1000"

#ifdef KELVOC_FLOOR
// adr reaches 1 MiB either side of the program counter, enough because floor_line directly follows
// this code.
asm(KELVOC_FLOOR_START R"(
_start:
    mov x8, #)" KELVOC_NUMBER(__NR_write) R"(
    mov x0, #1
    adr x1, floor_line
    mov x2, #18
    svc #0
    mov x8, #)" KELVOC_NUMBER(__NR_exit_group) R"(
    mov x0, #0
    svc #0
)" KELVOC_FLOOR_END);
#else
// x29 and x30 zero; the stack 16-byte aligned; main's status in w0.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, %function
_start:
    mov x29, #0
    mov x30, #0
    mov x0, sp
    and sp, x0, #-16
    bl main
    mov x8, #)" KELVOC_NUMBER(__NR_exit_group) R"(
    svc #0
    mov x0, #0
    mov x8, #)" KELVOC_NUMBER(__NR_exit) R"(
    svc #0
    )" KELVOC_TRAP R"(
    .size _start, . - _start
    .popsection
)");
#endif  // KELVOC_FLOOR

namespace arch {

void trap() {
  asm volatile(KELVOC_TRAP);
  // The compiler cannot see that the asm never returns; this tells it that no return path is
  // needed.
  __builtin_unreachable();
}

long syscall0(long number) {
  register long x8 asm("x8") = number;
  // No argument to pass, so x0 is output only (=r) and is left unset before the call.
  register long x0 asm("x0");
  asm volatile("svc #0" : "=r"(x0) : "r"(x8) : "memory");
  return x0;
}

long syscall1(long number, long a) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  // +r because x0 carries the first argument in and the result out. The memory clobber is needed
  // because a long may be a pointer: pending stores must land before the kernel reads, and cached
  // values be reloaded after it writes.
  asm volatile("svc #0" : "+r"(x0) : "r"(x8) : "memory");
  return x0;
}

long syscall2(long number, long a, long b) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1) : "memory");
  return x0;
}

long syscall3(long number, long a, long b, long c) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  // Writing 18 bytes to descriptor 1 enters with x0 = 1 and x2 = 18, and leaves with x0 = 18, or
  // -9 (-EBADF) if the descriptor is closed.
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
  return x0;
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  // The C call brings number in x0 and a to f in x1 to x6, so each argument moves down one
  // register. These bindings hold only at the asm itself, so put no function call between them and
  // it.
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  register long x4 asm("x4") = e;
  register long x5 asm("x5") = f;
  asm volatile("svc #0"
               : "+r"(x0)
               : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
               : "memory");
  return x0;
}

}  // namespace arch
