// The system calls under the platform layer, one plain function each. Every function returns what
// the call returns, or -errno when it fails; none of them sets errno. Two implementations stand
// behind this file: one over the C library (sys_libc.cpp) and one that makes the calls itself on
// Linux (sys_linux.cpp, over one architecture's arch/<deb>/arch.cpp). The build links exactly one.
#pragma once

#include <stddef.h>

namespace sys {

// The kernel's numbers for the few errors, signals and poll events the platform layer looks at.
// Every architecture agrees on them; each implementation checks them against the headers it is
// built with.
inline constexpr int kEintr = 4;
inline constexpr int kEio = 5;
inline constexpr int kEbadf = 9;
inline constexpr int kEagain = 11;
inline constexpr int kEpipe = 32;

inline constexpr int kSigpipe = 13;

// The null device's numbers, major and minor, the same on every architecture: the kernel's list of
// devices gives them, and no header the C libraries install.
inline constexpr unsigned kNullDeviceMajor = 1;
inline constexpr unsigned kNullDeviceMinor = 3;

inline constexpr short kPollOut = 0x4;
inline constexpr short kPollNval = 0x20;

// The kernel's struct pollfd.
struct PollFd {
  int fd;
  short events;
  short revents;
};

// A time-out of -1 waits without end; any other must be below 1000 (0 does not wait).
int poll(PollFd* fds, unsigned count, int timeout_ms);
// Sleeps until `fd` can take more bytes, in a select of that one descriptor for writing, with no
// time-out and no signal mask: 1 then. -EINVAL for a descriptor that the set handed to the kernel
// cannot hold: the C library's fd_set holds those below FD_SETSIZE, the freestanding build's set
// those of its one word (0-63; 0-31 on 32-bit architectures), the standard streams among them.
// A long, as the kernel returns it.
long select_writable(int fd);
// Opens `path` for reading and writing, and never as the controlling terminal: a session leader
// without one that opened a terminal would make it its own, and the kernel would hang that terminal
// up, sending SIGHUP to the process group, when the program exits.
int open_device(const char* path);
// 1 when `fd` is open on the null device, the character device 1:3; 0 when it is open on anything
// else.
int is_null_device(int fd);
int close(int fd);
// The descriptor's flags (fcntl F_GETFD): -kEbadf when it is not open.
int descriptor_flags(int fd);
long write(int fd, const char* data, size_t size);
// A reading of the monotonic clock.
struct Instant {
  long seconds;
  long nanoseconds;  // below a second
};
int read_clock(Instant& now);
// Sleeps until the monotonic clock reads `deadline`.
int sleep_until(const Instant& deadline);

// Ignores SIGXFSZ, whose number differs between architectures.
int ignore_file_size_signal();
int default_signal(int signal);
int unblock_signal(int signal);

// Ends the process: exit_group, or where a seccomp filter refuses that, the thread's own exit,
// which ends a single-threaded process too; where both are refused, a trapping instruction.
[[noreturn]] void exit(int status);

}  // namespace sys
