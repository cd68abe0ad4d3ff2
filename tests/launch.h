// Starts a program the way a caller would (kelvoc, for the tests): chosen descriptors on 0, 1 and
// 2, a chosen argument vector and environment, and SIGPIPE ignored, blocked or default as inherited
// state.
#pragma once

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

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

enum class Sigpipe { kDefault, kIgnored, kBlocked, kIgnoredAndBlocked };

inline constexpr int kClosed = -1;

struct Launch {
  std::string program;            // the executable to start
  std::vector<std::string> argv;  // argv[0] included; empty gives the program argc == 0
  std::vector<std::string> env;
  std::array<int, 3> stdio{kClosed, kClosed, kClosed};  // what descriptors 0, 1, 2 become
  Sigpipe sigpipe = Sigpipe::kDefault;
  bool traced = false;  // stop at exec for a tracer (PTRACE_TRACEME)
};

// The path of the kelvoc under test and a Launch of it with no arguments and a small environment.
const char* kelvoc_path();
Launch kelvoc_launch();

// A null-terminated vector of pointers into `strings`, as execve and posix_spawn take them.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

// Starts the program; the child holds no descriptor but the three it was given.
pid_t spawn(const Launch& launch);
int wait_for(pid_t pid);

// "exit N" or "signal N", for readable assertions on a wait status.
std::string describe(int status);

// What one run left on the caller's side.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs to the end with standard output and error on pipes of their own, and reads both.
// `stdin_fd` is what descriptor 0 becomes.
Outcome run_captured(Launch launch, int stdin_fd);

inline constexpr const char* kGreeting = "hi this is client\n";
