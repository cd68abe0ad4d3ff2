// The calls of a 32-bit i386 process that the x86-64 tracer gives this machine's numbers, each as
// X(its i386 name, its x86-64 name): those the tests speak of. Most have the same name on both;
// i386's 64-bit-time variants and its two selects are the x86-64 call of the same use.
#pragma once

// clang-format off
#define KELVOC_I386_CALLS(X) \
  X(read, read) \
  X(readv, readv) \
  X(pread64, pread64) \
  X(preadv, preadv) \
  X(preadv2, preadv2) \
  X(recvfrom, recvfrom) \
  X(recvmsg, recvmsg) \
  X(recvmmsg, recvmmsg) \
  X(recvmmsg_time64, recvmmsg) \
  X(write, write) \
  X(writev, writev) \
  X(pwrite64, pwrite64) \
  X(pwritev, pwritev) \
  X(pwritev2, pwritev2) \
  X(sendto, sendto) \
  X(sendmsg, sendmsg) \
  X(sendmmsg, sendmmsg) \
  X(poll, poll) \
  X(ppoll, ppoll) \
  X(ppoll_time64, ppoll) \
  X(select, select) \
  X(_newselect, select) \
  X(pselect6, pselect6) \
  X(pselect6_time64, pselect6) \
  X(open, open) \
  X(openat, openat) \
  X(getpid, getpid) \
  X(kill, kill) \
  X(tkill, tkill) \
  X(tgkill, tgkill) \
  X(nanosleep, nanosleep) \
  X(clock_nanosleep, clock_nanosleep) \
  X(clock_nanosleep_time64, clock_nanosleep) \
  X(close, close) \
  X(fcntl, fcntl) \
  X(fcntl64, fcntl) \
  X(clock_gettime, clock_gettime) \
  X(clock_gettime64, clock_gettime) \
  X(statx, statx) \
  X(execve, execve) \
  X(exit, exit) \
  X(exit_group, exit_group)
// clang-format on

namespace tracee {

// i386's numbers for those calls, in that order, from i386's own kernel headers (in a file of its
// own: they give i386's numbers the same names as this machine's).
extern const long kI386CallNumbers[];

}  // namespace tracee
