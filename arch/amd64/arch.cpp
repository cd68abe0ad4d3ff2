// amd64, the `syscall` instruction: the kernel takes the call number in rax and the arguments in
// rdi, rsi, rdx, r10, r8 and r9; it returns the result, or -errno, in rax and overwrites rcx and
// r11.
#include "../arch.h"

#include <asm/unistd.h>

#define KELVOC_TRAP "ud2"

#ifdef KELVOC_FLOOR
asm(KELVOC_FLOOR_START R"(
_start:
    mov $)" KELVOC_NUMBER(__NR_write) R"(, %eax
    mov $1, %edi
    mov $floor_line, %esi
    mov $18, %edx
    syscall
    mov $)" KELVOC_NUMBER(__NR_exit_group) R"(, %eax
    xor %edi, %edi
    syscall
)" KELVOC_FLOOR_END);
#else
// rbp zero; the stack 16-byte aligned at the call; main's status in edi.
asm(R"(
    .pushsection .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    and $-16, %rsp
    call main
    mov %eax, %edi
    mov $)" KELVOC_NUMBER(__NR_exit_group) R"(, %eax
    syscall
    mov $)" KELVOC_NUMBER(__NR_exit) R"(, %eax
    syscall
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
  asm volatile("syscall" : "+a"(number) : : "rcx", "r11", "memory");
  return number;
}

long syscall1(long number, long a) {
  asm volatile("syscall" : "+a"(number) : "D"(a) : "rcx", "r11", "memory");
  return number;
}

long syscall2(long number, long a, long b) {
  asm volatile("syscall" : "+a"(number) : "D"(a), "S"(b) : "rcx", "r11", "memory");
  return number;
}

long syscall3(long number, long a, long b, long c) {
  asm volatile("syscall" : "+a"(number) : "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return number;
}

long syscall4(long number, long a, long b, long c, long d) {
  register long r10 asm("r10") = d;
  asm volatile("syscall"
               : "+a"(number)
               : "D"(a), "S"(b), "d"(c), "r"(r10)
               : "rcx", "r11", "memory");
  return number;
}

long syscall5(long number, long a, long b, long c, long d, long e) {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  asm volatile("syscall"
               : "+a"(number)
               : "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
               : "rcx", "r11", "memory");
  return number;
}

long syscall6(long number, long a, long b, long c, long d, long e, long f) {
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  asm volatile("syscall"
               : "+a"(number)
               : "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return number;
}

}  // namespace arch
