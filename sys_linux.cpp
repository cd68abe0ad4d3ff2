// The system calls made directly, with no C library, on Linux: the plain functions of sys.h over
// one architecture's system call primitives (arch.h). It uses only calls that every architecture
// has (ppoll and openat rather than poll and open), and takes every number and layout from the
// kernel's headers for the architecture being built for.
#include <asm/signal.h>
#include <asm/unistd.h>
#include <linux/errno.h>
#include <linux/fcntl.h>
#include <linux/poll.h>
#include <linux/posix_types.h>
#include <linux/stat.h>
#include <linux/time.h>
#include <linux/time_types.h>

#include "arch/arch.h"
#include "kernel_signals.h"  // the architecture's own, else arch/generic/kernel_signals.h
#include "sys.h"

// sys.h's numbers and layout, as the kernel's headers for this architecture give them.
static_assert(sys::kEintr == EINTR && sys::kEio == EIO && sys::kEbadf == EBADF &&
              sys::kEagain == EAGAIN && sys::kEpipe == EPIPE);
static_assert(sys::kSigpipe == SIGPIPE);
static_assert(sys::kPollOut == POLLOUT && sys::kPollNval == POLLNVAL);
static_assert(sizeof(sys::PollFd) == sizeof(pollfd) &&
              offsetof(sys::PollFd, fd) == offsetof(pollfd, fd) &&
              offsetof(sys::PollFd, events) == offsetof(pollfd, events) &&
              offsetof(sys::PollFd, revents) == offsetof(pollfd, revents));

namespace {

long as_long(const void* pointer) { return reinterpret_cast<long>(pointer); }

// The kernel's signal set as the words it is made of.
constexpr size_t kWordBytes = sizeof(unsigned long);
constexpr size_t kSignalWords = sizeof(KernelSignalSet) / kWordBytes;
static_assert(sizeof(KernelSignalSet) == kSignalWords * kWordBytes);

// The two actions kelvoc sets, as constants: rt_sigaction only reads the action it is given, and
// building one on the stack would cost every run a clear of its 16 to 32 bytes (a call of memset
// on some architectures). Each is initialised statically, in read-only data, as the one
// read+execute segment requires: there is no start-up code that could run an initialiser. Aligned
// as their type is, not to the 32 bytes GCC gives objects of their size on some architectures,
// which only pads the file. Every member but the handler is zero, as it is to be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
alignas(KernelSignalAction) const KernelSignalAction kIgnoring KELVOC_IGNORING_ACTION;
#pragma GCC diagnostic pop
alignas(KernelSignalAction) const KernelSignalAction kDefaulting{};

// rt_sigaction(signal, action, no old action, the signal set's size).
int signal_action(int signal, const KernelSignalAction& action) {
  return static_cast<int>(arch::syscall4(__NR_rt_sigaction, signal, as_long(&action), 0,
                                         static_cast<long>(sizeof(KernelSignalSet))));
}

// ppoll with the time-out in the kernel's time structure `Timespec`. ppoll takes no time-out as a
// wait without end. It writes back the time left, so the time-out is ours to hand over, not a
// constant. Every time-out asked for is below a second (sys.h), so there is no division to make.
// No signal mask goes with it, so its size is 0: the kernel looks at the size only with a mask.
template <typename Timespec>
int ppoll(long number, sys::PollFd* fds, unsigned count, int timeout_ms) {
  Timespec timeout{.tv_sec = 0, .tv_nsec = timeout_ms * 1000000L};
  const Timespec* wait = timeout_ms < 0 ? nullptr : &timeout;
  return static_cast<int>(
      arch::syscall5(number, as_long(fds), static_cast<long>(count), as_long(wait), 0, 0));
}

// clock_gettime and clock_nanosleep (until a time, TIMER_ABSTIME) of the monotonic clock, in the
// kernel's time structure `Timespec`. A time the call did not fill in reads as 0.
template <typename Timespec>
int clock_gettime(long number, sys::Instant& now) {
  Timespec time{};
  const auto result = static_cast<int>(arch::syscall2(number, CLOCK_MONOTONIC, as_long(&time)));
  now = {.seconds = static_cast<long>(time.tv_sec), .nanoseconds = static_cast<long>(time.tv_nsec)};
  return result;
}

template <typename Timespec>
int clock_nanosleep(long number, const sys::Instant& deadline) {
  const Timespec time{.tv_sec = deadline.seconds, .tv_nsec = deadline.nanoseconds};
  return static_cast<int>(
      arch::syscall4(number, CLOCK_MONOTONIC, TIMER_ABSTIME, as_long(&time), 0));
}

#ifdef __NR_ppoll_time64
// ppoll_time64, for a kernel without 32-bit time calls (below), out of line: it is never made where
// ppoll is there, and beside it sys::poll is small enough for every compiler to inline.
[[gnu::cold, gnu::noinline]] int ppoll_time64(sys::PollFd* fds, unsigned count, int timeout_ms) {
  return ppoll<__kernel_timespec>(__NR_ppoll_time64, fds, count, timeout_ms);
}
#endif

// A word of the kernel's descriptor set, and the descriptors it holds: the set is an array of them,
// descriptor n in bit n % kSetWordBits of word n / kSetWordBits.
using SetWord = unsigned long;
static_assert(sizeof(SetWord) == sizeof(__kernel_fd_set::fds_bits[0]));
constexpr size_t kSetWordBits = 8 * sizeof(SetWord);

// pselect6 of the descriptors below `count` in the write set `writable`, with no time-out, which
// it takes as a wait without end, and no signal mask (its sixth argument).
long pselect6(long number, int count, SetWord* writable) {
  return arch::syscall6(number, count, 0, as_long(writable), 0, 0, 0);
}

}  // namespace

namespace sys {

int poll(PollFd* fds, unsigned count, int timeout_ms) {
#ifdef __NR_ppoll_time64
  // A 32-bit architecture has two: ppoll, with 32-bit seconds, and ppoll_time64 (Linux 5.1), with
  // 64-bit ones. The time-out is a span, not a date, and any span of milliseconds that an int
  // holds fits in 32-bit seconds, so ppoll serves in every year. It comes first, because every
  // kernel with 32-bit time calls has it and emulators know it (qemu-user 7.2 knows no
  // ppoll_time64); a kernel built without 32-bit time calls has only ppoll_time64, and says
  // ENOSYS to ppoll.
  const int result = ppoll<__kernel_old_timespec>(__NR_ppoll, fds, count, timeout_ms);
  if (result != -ENOSYS) {
    return result;
  }
  return ppoll_time64(fds, count, timeout_ms);
#else
  // 64-bit architectures have one ppoll, with 64-bit seconds.
  return ppoll<__kernel_timespec>(__NR_ppoll, fds, count, timeout_ms);
#endif
}

long select_writable(int fd) {
  // The kernel reads only the words of the set that hold the descriptors below the count it is
  // given, fd + 1. For a descriptor in the first word, the standard streams among them, that word
  // is the whole set: one word on the stack, not the 128 bytes of a whole __kernel_fd_set, which
  // would take the program's frame past a red zone below the stack pointer, where the architecture
  // has one (more instructions in every run).
  const auto bit = static_cast<size_t>(fd);
  if (bit >= kSetWordBits) {
    return -EINVAL;
  }
  SetWord writable = SetWord{1} << bit;
#ifdef __NR_pselect6_time64
  // As with ppoll: pselect6 with 32-bit seconds first, pselect6_time64 where a kernel without
  // 32-bit time calls says ENOSYS. With no time-out either one serves.
  const long result = pselect6(__NR_pselect6, fd + 1, &writable);
  if (result != -ENOSYS) {
    return result;
  }
  return pselect6(__NR_pselect6_time64, fd + 1, &writable);
#else
  return pselect6(__NR_pselect6, fd + 1, &writable);
#endif
}

int open_device(const char* path) {
  return static_cast<int>(arch::syscall3(__NR_openat, AT_FDCWD, as_long(path), O_RDWR | O_NOCTTY));
}

int is_null_device(int fd) {
  // statx, not fstat: its structure is the same on every architecture. It describes the open
  // descriptor itself when given an empty path and AT_EMPTY_PATH.
  // What is read of it is 0 where the call did not fill it in, which is no character device.
  struct statx status;
  status.stx_mode = 0;
  status.stx_rdev_major = 0;
  status.stx_rdev_minor = 0;
  const long result =
      arch::syscall5(__NR_statx, fd, as_long(""), AT_EMPTY_PATH, STATX_TYPE, as_long(&status));
  if (result < 0) {
    return static_cast<int>(result);
  }
  return (status.stx_mode & S_IFMT) == S_IFCHR && status.stx_rdev_major == sys::kNullDeviceMajor &&
                 status.stx_rdev_minor == sys::kNullDeviceMinor
             ? 1
             : 0;
}

int close(int fd) { return static_cast<int>(arch::syscall1(__NR_close, fd)); }

int descriptor_flags(int fd) {
  return static_cast<int>(arch::syscall3(__NR_fcntl, fd, F_GETFD, 0));
}

long write(int fd, const char* data, size_t size) {
  return arch::syscall3(__NR_write, fd, as_long(data), static_cast<long>(size));
}

// As with ppoll: on a 32-bit architecture the calls with 32-bit seconds first (the monotonic clock
// counts from the boot), the 64-bit ones where a kernel without 32-bit time calls says ENOSYS.
int read_clock(Instant& now) {
#ifdef __NR_clock_gettime64
  const int result = clock_gettime<__kernel_old_timespec>(__NR_clock_gettime, now);
  if (result != -ENOSYS) {
    return result;
  }
  return clock_gettime<__kernel_timespec>(__NR_clock_gettime64, now);
#else
  return clock_gettime<__kernel_timespec>(__NR_clock_gettime, now);
#endif
}

int sleep_until(const Instant& deadline) {
#ifdef __NR_clock_nanosleep_time64
  const int result = clock_nanosleep<__kernel_old_timespec>(__NR_clock_nanosleep, deadline);
  if (result != -ENOSYS) {
    return result;
  }
  return clock_nanosleep<__kernel_timespec>(__NR_clock_nanosleep_time64, deadline);
#else
  return clock_nanosleep<__kernel_timespec>(__NR_clock_nanosleep, deadline);
#endif
}

int ignore_file_size_signal() { return signal_action(SIGXFSZ, kIgnoring); }

int default_signal(int signal) { return signal_action(signal, kDefaulting); }

int unblock_signal(int signal) {
  constexpr size_t kBitsPerWord = 8 * kWordBytes;
  const auto bit = static_cast<size_t>(signal - 1);
  unsigned long set[kSignalWords]{};
  set[bit / kBitsPerWord] = 1UL << (bit % kBitsPerWord);
  return static_cast<int>(
      arch::syscall4(__NR_rt_sigprocmask, SIG_UNBLOCK, as_long(set), 0, sizeof set));
}

void exit(int status) {
  arch::syscall1(__NR_exit_group, status);
  arch::syscall1(__NR_exit, status);
  arch::trap();
}

}  // namespace sys

// With no C library, these are ours: the compilers may call them for copies and clears of their
// own (a table copied from a constant, a structure cleared at -O0). Such calls appear
// only as code is generated, after link-time optimisation has decided what is used, so they are
// kept until the link, which drops them where nothing calls them.
extern "C" {

[[gnu::used]] void* memcpy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < size; ++i) {
    to[i] = from[i];
  }
  return destination;
}

[[gnu::used]] void* memset(void* destination, int value, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  for (size_t i = 0; i < size; ++i) {
    to[i] = static_cast<unsigned char>(value);
  }
  return destination;
}

}  // extern "C"
