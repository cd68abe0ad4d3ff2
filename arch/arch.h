// One architecture's way into the kernel, under sys_linux.cpp. Each architecture has a folder of
// its own, arch/<deb>/ under its Debian name, whose arch.cpp has the process entry (_start), these
// primitives around its system call instruction, and the benchmark's floor. Whatever the
// architecture's own way of reporting an error, each primitive returns what the call returned, or
// -errno when it failed.
//
// The kernel starts the process at _start, with the stack pointer on argc. Each _start marks the
// outermost frame (no frame pointer, no return address), aligns the stack as the ABI requires, sets
// up what compiled code reaches its data through, calls main, and ends the process with main's
// status by exit_group (each arch.cpp says what that takes on its architecture). Where a seccomp
// filter refuses exit_group, the thread's own exit ends it (kelvoc has one thread), and where that
// is refused too, the architecture's trap instruction (KELVOC_TRAP, which arch::trap() is too):
// nothing runs past the end of _start. Where the refused call's result has taken the register of
// the status (every architecture but x86 and mips), the thread's exit is made with 0, what main
// returns, rather than keep a copy of the status on every run.
#pragma once

namespace arch {

long syscall0(long number);
long syscall1(long number, long a);
long syscall2(long number, long a, long b);
long syscall3(long number, long a, long b, long c);
long syscall4(long number, long a, long b, long c, long d);
long syscall5(long number, long a, long b, long c, long d, long e);
long syscall6(long number, long a, long b, long c, long d, long e, long f);
// The architecture's trap instruction, written out rather than left to __builtin_trap, which a
// compiler may make a call of abort.
[[noreturn]] void trap();

}  // namespace arch

// A number from the kernel's headers as text, for the entry code's assembly.
#define KELVOC_STRING(x) #x
#define KELVOC_NUMBER(x) KELVOC_STRING(x)

// Built with KELVOC_FLOOR, each arch.cpp gives the benchmark's floor instead of kelvoc's entry: the
// least a program can do to print the line, a _start that makes the write and the exit_group and
// nothing else: no stack set-up, no main. It is assembly because a compiled function, even one that
// never returns, saves registers or sets up a frame or a TOC pointer first. Each architecture's
// code goes between these: the entry point, and after its code the line (18 bytes), in the code's
// own section, where every architecture can reach it from the program counter or with a 32-bit
// address.
#define KELVOC_FLOOR_START   \
  "    .pushsection .text\n" \
  "    .globl _start\n"      \
  "    .type _start, %function\n"

#define KELVOC_FLOOR_END                  \
  "    .size _start, . - _start\n"        \
  "floor_line:\n"                         \
  "    .ascii \"hi this is client\\n\"\n" \
  "    .popsection\n"
