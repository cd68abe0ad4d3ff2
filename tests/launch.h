// Starts a program the way a caller would (kelvoc, for the tests): chosen descriptors on 0, 1 and
// 2, a chosen argument vector and environment, and SIGPIPE ignored, blocked or default as inherited
// state. Every run is bounded, and nothing started outlives whoever started it (process.h).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "descriptors.h"
#include "process.h"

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
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE, in bytes
  // RLIMIT_NOFILE's soft limit, the hard one kept, set as the last thing before exec, once the
  // descriptors are in place: the way a daemon or sandbox launcher lowers it for what it starts.
  std::optional<unsigned long> descriptor_limit;
  // The first process of a PID namespace of its own, as a container's entry point is. Needs root
  // or unprivileged user namespaces; start fails with EPERM or EINVAL when neither is there, and
  // with ENOSYS where the headers give clone3 no number.
  bool own_pid_namespace = false;
  // A file put over /dev/null (bind-mounted), in a mount namespace of the program's own, as a root
  // made without devices or a sandbox may have it; empty to leave /dev/null as it is. Needs root or
  // unprivileged user namespaces (mount_namespace_unavailable() says).
  std::string null_device;
  // The leader of a session of its own, with no controlling terminal, as a daemon is: a terminal it
  // opens may become its own. Its process group is then that of the session.
  bool session_leader = false;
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
// The stand-ins for kelvoc that the harness's own tests run (stand_ins.cpp says what each `mode`
// does), built for this machine whatever kelvoc is built for, and a launch of one with output and
// error captured.
const char* stand_ins_path();
Launch stand_in_launch(const char* mode, Sigpipe sigpipe = Sigpipe::kDefault);

// A child as fork makes one, but in new namespaces (CLONE_NEWPID, CLONE_NEWNS): the first process
// of a new PID namespace, a mount namespace of its own. Without root, a user namespace of its own
// permits them. -1 and errno when it fails (ENOSYS where the headers give clone3 no number).
pid_t fork_into_namespaces(unsigned long long namespaces);

// Why no mount namespace of a launch's own can put a file over /dev/null here, or nothing when it
// can: tried once.
std::optional<std::string> mount_namespace_unavailable();

// A null-terminated vector of pointers into `strings`, as execve and posix_spawn take them.
std::vector<char*> c_strings(const std::vector<std::string>& strings);

// Starts the program in a process group of its own; it holds no descriptor but the three it was
// given, and is killed when the thread that started it ends (so that a test killed by ctest takes
// its kelvoc along). Throws on failure.
Started start(Launch launch);

// Starts and finishes.
Outcome run(const Launch& launch);

inline constexpr const char* kGreeting = "hi this is client\n";
