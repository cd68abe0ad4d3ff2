// i386, the `int $0x80` instruction: the kernel takes the call number in eax and the arguments in
// ebx, ecx, edx, esi, edi and ebp; it returns the result, or -errno, in eax and keeps every other
// register. The program is not position independent, so ebx is free for it.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "ud2"

#ifdef KELVOC_FLOOR
asm(KELVOC_FLOOR_START R"(
_start:
    mov $)" KELVOC_NUMBER(__NR_write) R"(, %eax
    mov $1, %ebx
    mov $floor_line, %ecx
    mov $18, %edx
    int $0x80
    mov $)" KELVOC_NUMBER(__NR_exit_group) R"(, %eax
    xor %ebx, %ebx
    int $0x80
)" KELVOC_FLOOR_END);
#else
// The stack 16-byte aligned at the call; main's status in eax.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    and $-16, %esp
    call main
    mov %eax, %ebx
    mov $)" KELVOC_NUMBER(__NR_exit_group) R"(, %eax
    int $0x80
    mov $)" KELVOC_NUMBER(__NR_exit) R"(, %eax
    int $0x80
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
  asm volatile("int $0x80" : "+a"(number) : : "memory");
  return number;
}

long syscall1(long number, long a) {
  asm volatile("int $0x80" : "+a"(number) : "b"(a) : "memory");
  return number;
}

long syscall2(long number, long a, long b) {
  asm volatile("int $0x80" : "+a"(number) : "b"(a), "c"(b) : "memory");
  return number;
}

long syscall3(long number, long a, long b, long c) {
  asm volatile("int $0x80" : "+a"(number) : "b"(a), "c"(b), "d"(c) : "memory");
  return number;
}

long syscall4(long number, long a, long b, long c, long d) {
  asm volatile("int $0x80" : "+a"(number) : "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return number;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  asm volatile("int $0x80" : "+a"(number) : "b"(a), "c"(b), "d"(c), "S"(d), "D"(e) : "memory");
  return number;
}

// ebp is the frame pointer (GCC keeps it at -Os), so it cannot be an operand, and the other six
// registers hold the rest: the sixth argument goes by the stack into ebp, whose own value waits
// there meanwhile. A push reads an operand addressed through esp before it moves esp.
long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  asm volatile(
      "pushl %[f]\n\t"
      "xchg %%ebp, (%%esp)\n\t"
      "int $0x80\n\t"
      "pop %%ebp"
      : "+a"(number)
      : "b"(a), "c"(b), "d"(c), "S"(d), "D"(e), [f] "g"(f)
      : "memory");
  return number;
}

}  // namespace arch
