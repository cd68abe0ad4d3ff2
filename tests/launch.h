// Starts a program the way a caller would (kelvoc, for the tests): chosen descriptors on 0, 1 and
// 2, a chosen argument vector and environment, and SIGPIPE ignored, blocked or default as inherited
// state. Every run is bounded: it ends by a time limit, and by a cap on what it writes into
// captured streams; and nothing started outlives whoever started it.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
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

// How long one run may take from its start to its end, and how many bytes it may write into its
// captured streams, unless its Launch says otherwise, before the launcher kills it with its process
// group and fails. A correct kelvoc ends within milliseconds, also under qemu-user; a run in a
// machine emulated by qemu-system, traced or not, takes up to a second, and up to four and a half
// with several such machines sharing two cores, so the build that runs there allows more
// (KELVOC_RUN_TIME_LIMIT, in seconds: 6 unless the build says otherwise). A kelvoc that never ends
// fails long before ctest's time-out, and the whole suite against it well within two minutes on
// two cores. The cap lies above what a program that writes for ever writes before the tracer's
// call limit stops it (1,000 writes of the line), so that a traced run ends at the tracer's limit.
inline constexpr std::chrono::seconds kRunTimeLimit{KELVOC_RUN_TIME_LIMIT};
inline constexpr size_t kOutputCap = size_t{1} << 20;

struct Launch {
  std::string program;            // the executable to start
  std::vector<std::string> argv;  // argv[0] included; may be empty
  std::vector<std::string> env;
  std::array<int, 3> stdio{kClosed, kClosed, kClosed};  // what descriptors 0, 1, 2 become
  Sigpipe sigpipe = Sigpipe::kDefault;
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE, in bytes
  // RLIMIT_NOFILE's soft limit, the hard one kept, set as the last thing before exec, once the
  // descriptors are in place: the way a daemon or sandbox launcher lowers it for what it starts.
  std::optional<unsigned long> descriptor_limit;
  // The first process of a PID namespace of its own, as a container's entry point is. Needs root
  // or unprivileged user namespaces; start fails with EPERM or EINVAL when neither is there.
  bool own_pid_namespace = false;
  // Run the program under this emulator (qemu-user), given these options of its own first; empty
  // to run it directly. The emulator hands the program `argv` as it is, argv[0] included.
  std::string emulator;
  std::vector<std::string> emulator_options;
  bool traced = false;  // stop at exec for a tracer (PTRACE_TRACEME)
  // Address-space randomisation off (personality ADDR_NO_RANDOMIZE), so that where the stack and
  // the kernel's pages land, and so how many pages are touched, is the same in every run.
  bool fixed_addresses = false;
  std::chrono::seconds time_limit = kRunTimeLimit;
  size_t output_cap = kOutputCap;
};

// The exit status of a traced child whose PTRACE_TRACEME was refused.
inline constexpr int kTraceRefusedStatus = 125;

// The path of the kelvoc under test, and the emulator it runs under when it was built for another
// machine (nullptr when it runs directly).
const char* kelvoc_path();
const char* kelvoc_emulator();
// Whether the kelvoc under test is the freestanding build, which makes its system calls itself.
bool kelvoc_is_freestanding();
// A Launch of kelvoc, under its emulator if it has one, with no arguments and a small environment.
Launch kelvoc_launch();
// kelvoc_launch() with the null device as input and output and error captured, but for the
// descriptors `closed` leaves closed.
Launch captured_kelvoc_launch(std::array<bool, 3> closed = {});

// A null-terminated vector of pointers into `strings`, as execve and posix_spawn take them.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

// The wait status of the child's next change (its end, or a stop of a traced child), waiting
// through signals, with no time limit: the tracer's wait. Throws on failure.
int wait_for(pid_t pid);

// "exit N" or "signal N", for readable assertions on a wait status.
std::string describe(int status);

// The state /proc gives the process (R running, S asleep, Z ended but not reaped, ...), or '?'
// when /proc has no such process, also when it goes while being read.
char process_state(pid_t pid);

// A pidfd of `pid`: readable once that process has ended, whether reaped yet or not, by whoever is
// its parent. Throws on failure (ESRCH when there is no such process).
Fd open_pidfd(pid_t pid);

// A started program, owned: when this goes, on whatever way out of a test (a failed assertion or an
// exception included), a program that was not reaped yet is killed, with its process group, and
// reaped. The program's end must come by its time limit (see collect).
struct Started {
  Started() = default;
  // Takes `child`, just started: `child_name` names it in failures, `limit` is its time limit, and
  // `group` says that it leads a process group of its own, which is then killed with it.
  Started(pid_t child, std::string child_name, std::chrono::seconds limit, bool group);
  Started(Started&& other) noexcept;
  Started& operator=(Started&& other) noexcept;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started();

  // SIGKILL for the program, and its process group if it has one of its own.
  void kill() const;
  // Kills what is left of the program and its process group, and reaps it: its wait status.
  int reap();

  pid_t pid = -1;  // -1 once reaped here
  Fd out;          // the read ends of the standard streams it was given as kCaptured
  Fd err;
  Fd ended;  // readable once the program has ended (a pidfd)
  std::string name;
  std::chrono::seconds time_limit{};
  std::chrono::steady_clock::time_point deadline;
  size_t output_cap = kOutputCap;  // of out and err together
  bool own_group = false;
};
// Starts the program in a process group of its own; it holds no descriptor but the three it was
// given, and is killed when the thread that started it ends (so that a test killed by ctest takes
// its kelvoc along). Throws on failure.
Started start(Launch launch);

// What one run left on the caller's side.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Reads the captured streams to their end, both at once, and waits until the program has ended,
// without reaping it; `status` is how the run ended (from wait_for or a tracer). Beside a tracer,
// this is what keeps a traced run's time limit. Past the time limit, or past the output cap, it
// kills the program and throws: "NAME did not end within N s" or "NAME wrote more than N bytes",
// with what it wrote so far.
Outcome collect(Started& started, int status);
// Collects, then reaps.
Outcome finish(Started& started);
// Starts and finishes.
Outcome run(const Launch& launch);

inline constexpr const char* kGreeting = "hi this is client\n";
