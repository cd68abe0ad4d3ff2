// The system calls made directly, with no C library, on x86-64 Linux: the process entry, the
// `syscall` instruction, and the plain functions on top. Numbers and layouts are the kernel's own.
#include <asm/signal.h>
#include <asm/unistd.h>
#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/poll.h>

#include "sys.h"
#include "sys_checks.h"

int main();

#define KELVOC_STRING(x) #x
#define KELVOC_NUMBER(x) KELVOC_STRING(x)

// The kernel starts the process here, with the stack pointer on argc, 16-byte aligned. Mark the
// outermost frame, keep the alignment the ABI promises at a call, run main, and end the process
// with main's status.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    and $-16, %rsp
    call main
    mov %eax, %edi
    mov $)" KELVOC_NUMBER(__NR_exit_group) R"(, %eax
    syscall
    .size _start, . - _start
)");

namespace {

// The kernel takes the call number in rax and arguments in rdi, rsi, rdx, r10; it returns the
// result (or -errno) in rax and overwrites rcx and r11.
long syscall3(long number, long a, long b, long c) {
  long result = number;
  asm volatile("syscall" : "+a"(result) : "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return result;
}

long syscall4(long number, long a, long b, long c, long d) {
  long result = number;
  register long r10 asm("r10") = d;
  asm volatile("syscall"
               : "+a"(result)
               : "D"(a), "S"(b), "d"(c), "r"(r10)
               : "rcx", "r11", "memory");
  return result;
}

long as_long(const void* pointer) { return reinterpret_cast<long>(pointer); }

// A signal set of one signal, as the kernel's rt_sig* calls take it.
constexpr unsigned long set_of(int signal) { return 1UL << (signal - 1); }

int signal_action(int signal, __sighandler_t handler) {
  struct sigaction change {};
  change.sa_handler = handler;
  return static_cast<int>(
      syscall4(__NR_rt_sigaction, signal, as_long(&change), 0, sizeof(unsigned long)));
}

}  // namespace

namespace sys {

int poll(PollFd* fds, unsigned count, int timeout_ms) {
  return static_cast<int>(syscall3(__NR_poll, as_long(fds), count, timeout_ms));
}

int open_read_write(const char* path) {
  return static_cast<int>(syscall3(__NR_open, as_long(path), O_RDWR, 0));
}

int descriptor_flags(int fd) { return static_cast<int>(syscall3(__NR_fcntl, fd, F_GETFD, 0)); }

long write(int fd, const char* data, size_t size) {
  return syscall3(__NR_write, fd, as_long(data), static_cast<long>(size));
}

int ignore_signal(int signal) { return signal_action(signal, SIG_IGN); }

int default_signal(int signal) { return signal_action(signal, SIG_DFL); }

int unblock_signal(int signal) {
  const unsigned long set = set_of(signal);
  return static_cast<int>(syscall4(__NR_rt_sigprocmask, SIG_UNBLOCK, as_long(&set), 0, sizeof set));
}

int raise_signal(int signal) {
  const long pid = syscall3(__NR_getpid, 0, 0, 0);
  return static_cast<int>(syscall3(__NR_kill, pid, signal, 0));
}

void exit(int status) {
  syscall3(__NR_exit_group, status, 0, 0);
  __builtin_unreachable();
}

}  // namespace sys
