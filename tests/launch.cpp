#include "launch.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "check.h"
#include "tracer.h"

namespace {

// What the parent prepares for the child's way to exec, where it may only make async-signal-safe
// calls.
struct ExecPlan {
  char* const* argv;
  char* const* envp;
  int parent;       // a pidfd of the parent, readable once the parent has ended
  pid_t parent_id;  // the parent as the child's getppid sees it: 0 in a PID namespace of its own
  int open_limit;   // the parent's soft RLIMIT_NOFILE: no descriptor of the parent lies above it
  rlim_t open_hard_limit;  // the parent's hard RLIMIT_NOFILE, which the child keeps
};

// In a child of a mount namespace of its own: `file` over /dev/null, seen by this namespace alone
// (its mounts are made private first, so that nothing propagates back out). Async-signal-safe.
bool put_over_null_device(const char* file) {
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(file, "/dev/null", nullptr, MS_BIND, nullptr) == 0;
}

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_program(const Launch& launch, const ExecPlan& plan) {
  // A process group of its own, so that a kill of the group ends whatever it starts too: as the
  // leader of a session of its own where asked.
  if (launch.session_leader) {
    setsid();
  } else {
    setpgid(0, 0);
  }
  // It ends with the parent, and does not start at all when the parent has ended already: then
  // the child has another parent, or, where getppid says 0 either way, the pidfd is readable. The
  // pidfd alone would miss a parent whose own end has handed the child on while another of its
  // threads is still ending (qemu-user's, under which the tests may run, has one).
  prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(SIGKILL));
  pollfd parent{.fd = plan.parent, .events = POLLIN, .revents = 0};
  if (getppid() != plan.parent_id || poll(&parent, 1, 0) != 0) {
    _exit(127);
  }

  // Move the chosen descriptors out of the way first, so that putting one on 0-2 cannot close
  // another that is still needed.
  std::array<int, 3> moved{};
  for (size_t i = 0; i < 3; ++i) {
    moved[i] = launch.stdio[i] == kClosed ? kClosed : fcntl(launch.stdio[i], F_DUPFD_CLOEXEC, 10);
  }
  for (int target = 0; target < 3; ++target) {
    const int source = moved[static_cast<size_t>(target)];
    if (source == kClosed) {
      close(target);
    } else {
      dup2(source, target);
    }
  }
  // Nothing of the parent's beyond those three; one by one where close_range fails (it came with
  // Linux 5.9).
  if (close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < plan.open_limit; ++fd) {
      close(fd);
    }
  }

  struct sigaction action{};
  action.sa_handler =
      launch.sigpipe == Sigpipe::kIgnored || launch.sigpipe == Sigpipe::kIgnoredAndBlocked
          ? SIG_IGN
          : SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  if (launch.sigpipe == Sigpipe::kBlocked || launch.sigpipe == Sigpipe::kIgnoredAndBlocked) {
    sigaddset(&mask, SIGPIPE);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);

  if (!launch.null_device.empty() && !put_over_null_device(launch.null_device.c_str())) {
    _exit(127);
  }

  if (launch.file_size_limit) {
    const rlimit both{.rlim_cur = *launch.file_size_limit, .rlim_max = *launch.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &both) != 0) {
      _exit(127);
    }
  }
  if (launch.fixed_addresses && personality(ADDR_NO_RANDOMIZE) < 0) {
    _exit(127);
  }
  if (launch.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    _exit(kTraceRefusedStatus);
  }
  // Last, as nothing from here to the program needs a new descriptor: exec opens a static program
  // without one.
  if (launch.descriptor_limit) {
    const rlimit soft{.rlim_cur = *launch.descriptor_limit, .rlim_max = plan.open_hard_limit};
    if (setrlimit(RLIMIT_NOFILE, &soft) != 0) {
      _exit(127);
    }
  }
  if (launch.emulator.empty()) {
    execve(launch.program.c_str(), plan.argv, plan.envp);
  } else {
    execve(launch.emulator.c_str(), plan.argv, plan.envp);
  }
  _exit(127);
}

// The argument vector to exec: the program's own, or the emulator's, which names the program and
// passes on the program's argv[0] with -0 ("" when the program's vector is empty, which is what
// Linux hands a program started with none).
std::vector<std::string> exec_argv(const Launch& launch) {
  if (launch.emulator.empty()) {
    return launch.argv;
  }
  std::vector<std::string> argv = {launch.emulator};
  argv.insert(argv.end(), launch.emulator_options.begin(), launch.emulator_options.end());
  argv.insert(argv.end(), {"-0", launch.argv.empty() ? "" : launch.argv[0], launch.program});
  if (!launch.argv.empty()) {
    argv.insert(argv.end(), launch.argv.begin() + 1, launch.argv.end());
  }
  return argv;
}

unsigned long long namespaces_of(const Launch& launch) {
  return (launch.own_pid_namespace ? CLONE_NEWPID : 0) |
         (launch.null_device.empty() ? 0 : CLONE_NEWNS);
}

// Starts the program; the child holds no descriptor but the three it was given.
pid_t spawn(const Launch& launch) {
  const std::vector<std::string> argv_strings = exec_argv(launch);
  const std::vector<char*> argv = c_strings(argv_strings);
  const std::vector<char*> envp = c_strings(launch.env);
  const Fd parent = open_pidfd(getpid());
  rlimit open{};
  check(getrlimit(RLIMIT_NOFILE, &open), "getrlimit");
  const int open_limit = static_cast<int>(std::min<rlim_t>(open.rlim_cur, INT_MAX));
  const unsigned long long namespaces = namespaces_of(launch);
  const ExecPlan plan{.argv = argv.data(),
                      .envp = envp.data(),
                      .parent = parent.get(),
                      .parent_id = (namespaces & CLONE_NEWPID) != 0 ? 0 : getpid(),
                      .open_limit = open_limit,
                      .open_hard_limit = open.rlim_max};
  const pid_t pid = namespaces != 0 ? fork_into_namespaces(namespaces) : fork();
  check(pid, namespaces != 0 ? "clone3 into new namespaces" : "fork");
  if (pid == 0) {
    become_program(launch, plan);
  }
  // The child does the same: whichever comes first, the group is there before anything is sent to
  // it. (Once the child has run exec, this fails, as the child's own call came first.) A session
  // leader's group is its session's, which it must make itself: a process that leads a group
  // already cannot start a session.
  if (!launch.session_leader) {
    setpgid(pid, pid);
  }
  return pid;
}

}  // namespace

// clone3 takes its arguments in a structure that is the same on every architecture (clone's order
// is not).
pid_t fork_into_namespaces(unsigned long long namespaces) {
#ifdef SYS_clone3
  clone_args args{};
  args.flags = namespaces;
  args.exit_signal = SIGCHLD;
  long pid = syscall(SYS_clone3, &args, sizeof args);
  if (pid < 0 && errno == EPERM) {
    args.flags = CLONE_NEWUSER | namespaces;
    pid = syscall(SYS_clone3, &args, sizeof args);
  }
  return static_cast<pid_t>(pid);
#else
  // Headers that give clone3 no number: no new namespaces, and the tests that need them skip.
  static_cast<void>(namespaces);
  errno = ENOSYS;
  return -1;
#endif
}

const char* kelvoc_path() { return KELVOC_PATH; }

const char* kelvoc_emulator() {
  static constexpr const char* kEmulator = KELVOC_EMULATOR;
  return kEmulator[0] == '\0' ? nullptr : kEmulator;
}

bool kelvoc_is_freestanding() { return std::string_view(KELVOC_LIBC) == "none"; }

Launch kelvoc_launch() {
  Launch launch;
  launch.program = kelvoc_path();
  launch.argv = {kelvoc_path()};
  if (kelvoc_emulator() != nullptr) {
    launch.emulator = kelvoc_emulator();
  }
  launch.env = {"PATH=/usr/bin:/bin", "LANG=C"};
  return launch;
}

Launch captured_kelvoc_launch(std::array<bool, 3> closed) {
  static const Fd null_input = open_file("/dev/null", O_RDONLY);
  Launch launch = kelvoc_launch();
  launch.stdio = {closed[0] ? kClosed : null_input.get(), closed[1] ? kClosed : kCaptured,
                  closed[2] ? kClosed : kCaptured};
  return launch;
}

const char* stand_ins_path() { return STAND_INS_PATH; }

Launch stand_in_launch(const char* mode, Sigpipe sigpipe) {
  Launch launch = kelvoc_launch();
  launch.emulator.clear();
  launch.program = stand_ins_path();
  launch.argv = {stand_ins_path(), mode};
  launch.stdio = {kClosed, kCaptured, kCaptured};
  launch.sigpipe = sigpipe;
  return launch;
}

std::optional<std::string> mount_namespace_unavailable() {
  static const std::optional<std::string> why = []() -> std::optional<std::string> {
    const pid_t child = fork_into_namespaces(CLONE_NEWNS);
    if (child < 0) {
      const int error = errno;
      if (error == ENOSYS && tests_run_under_emulator()) {
        return "these tests run under a user-mode emulator (qemu-user), which has no clone3 "
               "(ENOSYS) to make a mount namespace with; under a real kernel this runs";
      }
      return std::string(
                 "no mount namespace of its own can be made here (it needs root or "
                 "unprivileged user namespaces, and clone3): clone3: ") +
             std::strerror(error);
    }
    if (child == 0) {
      _exit(put_over_null_device("/dev/null") ? 0 : 1);
    }
    const int status = wait_for(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return "a mount namespace of its own cannot put a file over /dev/null here (" +
             describe(status) + ")";
    }
    return std::nullopt;
  }();
  return why;
}

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    pointers.push_back(const_cast<char*>(s.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

Started start(Launch launch) {
  // Output and error may be captured; the child's ends close with `pipes`, so a read sees its end.
  std::array<Pipe, 3> pipes;
  for (size_t i = 1; i < 3; ++i) {
    if (launch.stdio[i] == kCaptured) {
      pipes[i] = make_pipe();
      launch.stdio[i] = pipes[i].write.get();
    }
  }
  Started started(spawn(launch), std::filesystem::path(launch.program).filename().string(),
                  launch.time_limit, true);
  started.output_cap = launch.output_cap;
  started.out = std::move(pipes[1].read);
  started.err = std::move(pipes[2].read);
  return started;
}

Outcome run(const Launch& launch) {
  Started started = start(launch);
  return finish(started);
}
