// Starts a program the way a caller would (kelvoc, for the tests): chosen descriptors on 0, 1 and
// 2, a chosen argument vector and environment, and SIGPIPE ignored, blocked or default as inherited
// state.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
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

enum class Sigpipe : std::uint8_t { kDefault, kIgnored, kBlocked, kIgnoredAndBlocked };

// What a standard descriptor becomes, besides a descriptor of the caller's: closed, or (for output
// and error) a pipe of its own whose bytes come back when the run is collected.
inline constexpr int kClosed = -1;
inline constexpr int kCaptured = -2;

struct Launch {
  std::string program;            // the executable to start
  std::vector<std::string> argv;  // argv[0] included; may be empty
  std::vector<std::string> env;
  std::array<int, 3> stdio{kClosed, kClosed, kClosed};  // what descriptors 0, 1, 2 become
  Sigpipe sigpipe = Sigpipe::kDefault;
  std::optional<unsigned long> file_size_limit;   // RLIMIT_FSIZE, in bytes
  std::optional<unsigned long> descriptor_limit;  // RLIMIT_NOFILE
  // The first process of a PID namespace of its own, as a container's entry point is. Needs root
  // or unprivileged user namespaces; spawn fails with EPERM or EINVAL when neither is there.
  bool own_pid_namespace = false;
  // Run the program under this emulator (qemu-user), given these options of its own first; empty
  // to run it directly. The emulator hands the program `argv` as it is, argv[0] included.
  std::string emulator;
  std::vector<std::string> emulator_options;
  bool traced = false;  // stop at exec for a tracer (PTRACE_TRACEME)
  // Address-space randomisation off (personality ADDR_NO_RANDOMIZE), so that where the stack and
  // the kernel's pages land, and so how many pages are touched, is the same in every run.
  bool fixed_addresses = false;
};

// The exit status of a traced child whose PTRACE_TRACEME was refused.
inline constexpr int kTraceRefusedStatus = 125;

// The path of the kelvoc under test, and the emulator it runs under when it was built for another
// machine (nullptr when it runs directly).
const char* kelvoc_path();
const char* kelvoc_emulator();
// A Launch of kelvoc, under its emulator if it has one, with no arguments and a small environment.
Launch kelvoc_launch();
// kelvoc_launch() with the null device as input and output and error captured, but for the
// descriptors `closed` leaves closed.
Launch captured_kelvoc_launch(std::array<bool, 3> closed = {});

// A null-terminated vector of pointers into `strings`, as execve and posix_spawn take them.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

// Starts the program; the child holds no descriptor but the three it was given. Throws on failure.
pid_t spawn(const Launch& launch);
// The wait status of the child's next change (its end, or a stop of a traced child), waiting
// through signals. Throws on failure.
int wait_for(pid_t pid);

// "exit N" or "signal N", for readable assertions on a wait status.
std::string describe(int status);

// A started program and the read ends of the standard streams it was given as kCaptured.
struct Started {
  pid_t pid = -1;
  Fd out;
  Fd err;
};
Started start(Launch launch);

// What one run left on the caller's side.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Reads the captured streams to their end, both at once; `status` is how the run ended (from
// wait_for or a tracer).
Outcome collect(Started& started, int status);
// Reads the captured streams to their end, then waits for the end.
Outcome finish(Started& started);
// Starts and finishes.
Outcome run(const Launch& launch);

inline constexpr const char* kGreeting = "hi this is client\n";
