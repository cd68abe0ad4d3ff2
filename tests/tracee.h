// What the tracer does to a traced process through its registers, at its system-call stops: the one
// part of the tracer that differs by architecture, in each architecture's arch/<deb>/tracee.cpp.
// Calls are read with PTRACE_GET_SYSCALL_INFO, the same everywhere (their arguments through
// tracee_arguments.h, where an architecture's kernel reports some wrongly); only changing them
// takes the registers.
// (<sys/ptrace.h> has the kernel's ptrace_syscall_info as __ptrace_syscall_info: the kernel's own
// <linux/ptrace.h> and <sys/ptrace.h> cannot both be included.)
#pragma once

#include <sys/ptrace.h>
#include <sys/types.h>

namespace tracee {

// This machine's number (SYS_...) for the call that an entry stop reports: the kernel's own, but
// for a process of another architecture that this kernel also runs (a 32-bit one on a 64-bit
// kernel of its family), whose calls have numbers of their own. -1 for such a call that this
// machine has no number for.
long call_number(const __ptrace_syscall_info& entry);

// At the entry stop: the kernel skips the call. set_result at the exit stop gives its result.
void skip_call(pid_t pid);

// At the entry stop: the kernel runs the call with its third argument (a write's byte count) set to
// `value`. At the exit stop: the register that held it holds `value` again, where the kernel keeps
// it.
void set_third_argument(pid_t pid, unsigned long long value);

// At the exit stop: the call returns `result` (-errno for a failure), the way this architecture's
// kernel reports a result to the instruction the process used.
void set_result(pid_t pid, long result);

// For the tracer's own test, in a stand-in: writes `size` bytes of `data` to standard output with
// the system call instruction, and tells whether the registers are as this architecture's kernel
// leaves them: above all, whether the one that held the byte count still holds it.
bool write_keeps_count(const char* data, unsigned long size);

}  // namespace tracee
