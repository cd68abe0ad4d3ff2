// The descriptors the tests hand a program as its standard streams, owned: pipes, socket pairs,
// terminals and files, and reading what arrives on them.
#pragma once

#include <array>
#include <string>

// An owned file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  [[nodiscard]] int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};
Pipe make_pipe(int flags = 0);
// A non-blocking pipe filled to the brim; `filler` is what it holds.
struct FullPipe {
  Pipe pipe;
  std::string filler;
  FullPipe();
};
std::array<Fd, 2> make_socket_pair();
// A terminal pair in raw mode, so that the bytes written arrive as they are.
struct Terminal {
  Fd controller;
  Fd device;
};
Terminal make_terminal();
Fd open_file(const std::string& path, int flags, int mode = 0600);

// Reads until end of file.
std::string read_all(int fd);
// Reads what arrives within `first_wait_ms`, and whatever follows it without a pause.
std::string read_available(int fd, int first_wait_ms);
