// The system calls through the C library's wrappers (the musl and system builds).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "sys.h"

// sys.h's numbers and layout, as the C library's headers give them.
static_assert(sys::kEintr == EINTR && sys::kEio == EIO && sys::kEbadf == EBADF &&
              sys::kEagain == EAGAIN && sys::kEpipe == EPIPE);
static_assert(sys::kSigpipe == SIGPIPE);
static_assert(sys::kPollOut == POLLOUT && sys::kPollNval == POLLNVAL);
static_assert(sizeof(sys::PollFd) == sizeof(pollfd) &&
              offsetof(sys::PollFd, fd) == offsetof(pollfd, fd) &&
              offsetof(sys::PollFd, events) == offsetof(pollfd, events) &&
              offsetof(sys::PollFd, revents) == offsetof(pollfd, revents));

namespace {

// The C library's convention (-1 and errno) turned into this layer's (-errno).
long result_of(long result) { return result < 0 ? -errno : result; }

int result_of(int result) { return result < 0 ? -errno : result; }

int signal_action(int signal, void (*action)(int)) {
  struct sigaction change{};
  change.sa_handler = action;
  return result_of(sigaction(signal, &change, nullptr));
}

// A process whose main returns is ended by the C library's exit, and so by its _exit; the last of
// the exit handlers it runs before ends it as sys::exit does instead, with main's status, which is
// always 0. Registered before main, as the C library runs the constructors of the program.
[[gnu::constructor]] void end_as_sys_exit_does() {
  static_cast<void>(atexit([] { sys::exit(0); }));
}

}  // namespace

namespace sys {

int poll(PollFd* fds, unsigned count, int timeout_ms) {
  // The same layout, checked above.
  return result_of(::poll(reinterpret_cast<pollfd*>(fds), count, timeout_ms));
}

long select_writable(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) {
    return -EINVAL;
  }
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(static_cast<unsigned>(fd), &writable);
  return result_of(::pselect(fd + 1, nullptr, &writable, nullptr, nullptr, nullptr));
}

int open_device(const char* path) { return result_of(::open(path, O_RDWR | O_NOCTTY)); }

int is_null_device(int fd) {
  struct stat status{};
  if (::fstat(fd, &status) != 0) {
    return -errno;
  }
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == kNullDeviceMajor &&
                 minor(status.st_rdev) == kNullDeviceMinor
             ? 1
             : 0;
}

int close(int fd) { return result_of(::close(fd)); }

int descriptor_flags(int fd) { return result_of(::fcntl(fd, F_GETFD)); }

long write(int fd, const char* data, size_t size) {
  // ssize_t is int on 32-bit architectures: the result is made a long first, as this layer says.
  return result_of(static_cast<long>(::write(fd, data, size)));
}

int read_clock(Instant& now) {
  timespec time{};
  const int result = result_of(::clock_gettime(CLOCK_MONOTONIC, &time));
  now = {.seconds = static_cast<long>(time.tv_sec), .nanoseconds = time.tv_nsec};
  return result;
}

int sleep_until(const Instant& deadline) {
  const timespec time{.tv_sec = deadline.seconds, .tv_nsec = deadline.nanoseconds};
  // It returns the error itself, not -1.
  return -::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &time, nullptr);
}

int ignore_file_size_signal() { return signal_action(SIGXFSZ, SIG_IGN); }

int default_signal(int signal) { return signal_action(signal, SIG_DFL); }

int unblock_signal(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  return result_of(sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

// The calls themselves, not the C library's _exit: where a seccomp filter refuses exit_group, some
// versions of it do nothing more (glibc 2.41 runs into a halt instruction: SIGSEGV).
void exit(int status) {
  ::syscall(SYS_exit_group, status);
  ::syscall(SYS_exit, status);
  __builtin_trap();
}

}  // namespace sys
