// One architecture's way into the kernel, under sys_linux.cpp. Each architecture has a file of its
// own, arch/<name>.cpp, with the process entry (_start) and these primitives around its system
// call instruction. Whatever the architecture's own way of reporting an error, each primitive
// returns what the call returned, or -errno when it failed.
#pragma once

namespace arch {

long syscall0(long number);
long syscall1(long number, long a);
long syscall2(long number, long a, long b);
long syscall3(long number, long a, long b, long c);
long syscall4(long number, long a, long b, long c, long d);
long syscall5(long number, long a, long b, long c, long d, long e);
long syscall6(long number, long a, long b, long c, long d, long e, long f);

}  // namespace arch

// A number from the kernel's headers as text, for the entry code's assembly.
#define KELVOC_STRING(x) #x
#define KELVOC_NUMBER(x) KELVOC_STRING(x)
