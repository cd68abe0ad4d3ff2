/*
 * Creates the descriptors behind an owning handle and reads back what arrives on them. A
 * descriptor goes into an Fd as soon as the call that opens it succeeds, and failed set-up calls
 * throw through check(). The two readers borrow a plain descriptor and leave closing it to the
 * owner.
 */
#include "descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "check.h"

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() { reset(); }

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = -1;
}

Pipe make_pipe(int flags) {
  std::array<int, 2> fds{};
  check(pipe2(fds.data(), flags | O_CLOEXEC), "pipe2");
  return {.read = Fd(fds[0]), .write = Fd(fds[1])};
}

FullPipe::FullPipe() : pipe(make_pipe(O_NONBLOCK)) {
  const std::string block(4096, 'x');
  // Needs O_NONBLOCK: on a full pipe the write then fails and ends the loop instead of blocking
  // forever.
  for (;;) {
    const ssize_t n = write(pipe.write.get(), block.data(), block.size());
    if (n <= 0) {
      break;
    }
    filler.append(block, 0, static_cast<size_t>(n));
  }
}

std::array<Fd, 2> make_socket_pair() {
  std::array<int, 2> fds{};
  check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), "socketpair");
  return {Fd(fds[0]), Fd(fds[1])};
}

Terminal make_terminal() {
  int controller = -1;
  int device = -1;
  check(openpty(&controller, &device, nullptr, nullptr, nullptr), "openpty");
  // Owned before the mode calls, so a throw from either closes both ends.
  Terminal terminal{.controller = Fd(controller), .device = Fd(device)};
  termios mode{};
  check(tcgetattr(device, &mode), "tcgetattr");
  cfmakeraw(&mode);
  check(tcsetattr(device, TCSANOW, &mode), "tcsetattr");
  return terminal;
}

Fd open_file(const std::string& path, int flags, int mode) {
  return Fd(check(open(path.c_str(), flags | O_CLOEXEC, mode), path.c_str()));
}

std::string read_all(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return data;
    }
  }
}

std::string read_available(int fd, int first_wait_ms) {
  std::string data;
  pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
  // Once data holds something, a 50 ms silence ends the loop; a hangup without POLLIN ends it at
  // once.
  while (poll(&readable, 1, data.empty() ? first_wait_ms : 50) == 1 &&
         (readable.revents & POLLIN) != 0) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}
