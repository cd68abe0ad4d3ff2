// The floor: the least a program can do to print the line. The kernel starts it at this _start,
// which makes the write and the exit_group and nothing else: no stack set-up, no C library, no
// main. It is written in assembly for each architecture because a compiled function, even one that
// never returns, saves registers or sets up a frame or a TOC pointer first, and reaches the line in
// more instructions than it needs (up to 4 more, depending on the architecture and compiler).
#include <asm/unistd.h>

#include "arch/arch.h"  // KELVOC_NUMBER

// Each architecture's code goes between these: the entry point, and after its code the line (18
// bytes), in the code's own section, where every architecture can reach it from the program
// counter or with a 32-bit address.
#define KELVOC_FLOOR_START   \
  "    .pushsection .text\n" \
  "    .globl _start\n"      \
  "    .type _start, %function\n"

#define KELVOC_FLOOR_END                  \
  "    .size _start, . - _start\n"        \
  "floor_line:\n"                         \
  "    .ascii \"hi this is client\\n\"\n" \
  "    .popsection\n"

#if defined(__x86_64__)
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
#elif defined(__i386__)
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
#elif defined(__aarch64__)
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
#elif defined(__arm__)
// Instructions that ARM, Thumb-2 and ARMv5's Thumb-1 all have; a Thumb entry point's address is
// odd, which starts the process in Thumb state.
#ifdef __thumb__
#define KELVOC_FLOOR_INSTRUCTION_SET ".thumb\n.thumb_func\n"
#else
#define KELVOC_FLOOR_INSTRUCTION_SET ".arm\n"
#endif
asm(".syntax unified\n" KELVOC_FLOOR_START KELVOC_FLOOR_INSTRUCTION_SET R"(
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
#elif defined(__riscv) && __riscv_xlen == 64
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
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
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
#elif defined(__s390x__)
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
#elif defined(__mips64) && defined(__MIPSEL__)
// Linked low (the row's -Ttext-segment), so the line's address is a 32-bit one.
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
#elif defined(__loongarch64)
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
#error "the floor has no entry code for this architecture"
#endif
