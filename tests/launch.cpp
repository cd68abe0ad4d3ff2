#include "launch.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int check(int result, const char* what) {
  if (result < 0) {
    fail(what);
  }
  return result;
}

// What the parent prepares for the child's way to exec, where it may only make async-signal-safe
// calls.
struct ExecPlan {
  char* const* argv;
  char* const* envp;
  int parent;      // a pidfd of the parent, readable once the parent has ended
  int open_limit;  // the parent's soft RLIMIT_NOFILE: no descriptor of the parent lies above it
  rlim_t open_hard_limit;  // the parent's hard RLIMIT_NOFILE, which the child keeps
};

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_program(const Launch& launch, const ExecPlan& plan) {
  // A process group of its own, so that a kill of the group ends whatever it starts too.
  setpgid(0, 0);
  // It ends with the parent, and does not start at all when the parent has ended already.
  prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(SIGKILL));
  pollfd parent{.fd = plan.parent, .events = POLLIN, .revents = 0};
  if (poll(&parent, 1, 0) != 0) {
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

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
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

std::array<Fd, 2> make_socket_pair() {
  std::array<int, 2> fds{};
  check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), "socketpair");
  return {Fd(fds[0]), Fd(fds[1])};
}

Terminal make_terminal() {
  int controller = -1;
  int device = -1;
  check(openpty(&controller, &device, nullptr, nullptr, nullptr), "openpty");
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

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    pointers.push_back(const_cast<char*>(s.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

Fd open_pidfd(pid_t pid) {
  return Fd(check(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), "pidfd_open"));
}

namespace {

// A child as fork makes one, but the first process of a new PID namespace. clone3 takes its
// arguments in a structure that is the same on every architecture (clone's order is not). Without
// root, a user namespace of its own permits the PID namespace.
pid_t fork_into_new_pid_namespace() {
  clone_args args{};
  args.flags = CLONE_NEWPID;
  args.exit_signal = SIGCHLD;
  long pid = syscall(SYS_clone3, &args, sizeof args);
  if (pid < 0 && errno == EPERM) {
    args.flags = CLONE_NEWUSER | CLONE_NEWPID;
    pid = syscall(SYS_clone3, &args, sizeof args);
  }
  return static_cast<pid_t>(pid);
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
  const ExecPlan plan{.argv = argv.data(),
                      .envp = envp.data(),
                      .parent = parent.get(),
                      .open_limit = open_limit,
                      .open_hard_limit = open.rlim_max};
  const pid_t pid = launch.own_pid_namespace ? fork_into_new_pid_namespace() : fork();
  check(pid, launch.own_pid_namespace ? "clone3 into a new PID namespace" : "fork");
  if (pid == 0) {
    become_program(launch, plan);
  }
  // The child does the same: whichever comes first, the group is there before anything is sent to
  // it. (Once the child has run exec, this fails, as the child's own call came first.)
  setpgid(pid, pid);
  return pid;
}

// Reaps the child: false when the wait fails. A traced child may report stops before its end.
bool wait_for_end(pid_t pid, int& status) {
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        return true;
      }
    } else if (errno != EINTR) {
      return false;
    }
  }
}

// The start of what a run wrote, for a failure's message.
std::string so_far(const Outcome& outcome) {
  const auto shown = [](const std::string& bytes) {
    constexpr size_t kShown = 200;
    return std::to_string(bytes.size()) + " bytes \"" + bytes.substr(0, kShown) +
           (bytes.size() > kShown ? "...\"" : "\"");
  };
  return "output so far " + shown(outcome.out) + ", error so far " + shown(outcome.err);
}

}  // namespace

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  return status;
}

std::string describe(int status) {
  if (WIFEXITED(status)) {
    return "exit " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "signal " + std::to_string(WTERMSIG(status));
  }
  return "wait status " + std::to_string(status);
}

char process_state(pid_t pid) {
  // Read with read(2): once the process is reaped, a read of the file it opened fails with ESRCH,
  // which a stream buffer would throw for.
  const Fd file(open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  const std::string stat = file.get() < 0 ? std::string() : read_all(file.get());
  const size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos || end_of_name + 2 >= stat.size()) {
    return '?';
  }
  return stat[end_of_name + 2];
}

Started::Started(pid_t child, std::string child_name, std::chrono::seconds limit, bool group)
    : pid(child),
      name(std::move(child_name)),
      time_limit(limit),
      deadline(std::chrono::steady_clock::now() + limit),
      own_group(group) {
  try {
    ended = open_pidfd(pid);
  } catch (...) {
    reap();  // a run that cannot be watched is not let run
    throw;
  }
}

Started::Started(Started&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      out(std::move(other.out)),
      err(std::move(other.err)),
      ended(std::move(other.ended)),
      name(std::move(other.name)),
      time_limit(other.time_limit),
      deadline(other.deadline),
      output_cap(other.output_cap),
      own_group(other.own_group) {}

Started& Started::operator=(Started&& other) noexcept {
  if (this != &other) {
    const Started gone(std::move(*this));  // what this held goes, with its program
    pid = std::exchange(other.pid, -1);
    out = std::move(other.out);
    err = std::move(other.err);
    ended = std::move(other.ended);
    name = std::move(other.name);
    time_limit = other.time_limit;
    deadline = other.deadline;
    output_cap = other.output_cap;
    own_group = other.own_group;
  }
  return *this;
}

Started::~Started() {
  // Unless it was reaped (here, by a tracer, or by a test's own wait), its pid still names it,
  // whether it runs, is stopped or has ended.
  siginfo_t info{};
  if (pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    kill();
    int status = 0;
    static_cast<void>(wait_for_end(pid, status));  // a destructor has no one to tell of a failure
  }
}

void Started::kill() const {
  if (pid > 0) {
    ::kill(own_group ? -pid : pid, SIGKILL);
  }
}

int Started::reap() {
  // Until it is reaped, its pid names it and its group: whatever is left of either goes now.
  kill();
  int status = 0;
  if (!wait_for_end(pid, status)) {
    fail("waitpid");
  }
  pid = -1;
  return status;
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

Outcome collect(Started& started, int status) {
  // Both streams at once, so that a program that fills one pipe while the other is being read to
  // its end is not held up by it; and the program's end, which a stream may not show (it may be
  // no stream of ours, or be held open by another).
  Outcome outcome;
  outcome.status = status;
  std::array<pollfd, 3> watched{pollfd{.fd = started.out.get(), .events = POLLIN, .revents = 0},
                                pollfd{.fd = started.err.get(), .events = POLLIN, .revents = 0},
                                pollfd{.fd = started.ended.get(), .events = POLLIN, .revents = 0}};
  std::array<std::string*, 2> into{&outcome.out, &outcome.err};
  while (std::ranges::any_of(watched, [](const pollfd& p) { return p.fd >= 0; })) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        started.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      started.kill();
      throw std::runtime_error(started.name + " did not end within " +
                               std::to_string(started.time_limit.count()) + " s; " +
                               so_far(outcome));
    }
    if (poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("poll");
    }
    if (watched[2].revents != 0) {
      watched[2].fd = -1;  // it has ended; poll passes over a negative descriptor
    }
    for (size_t i = 0; i < into.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(watched[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        watched[i].fd = -1;  // its end
      }
    }
    if (outcome.out.size() + outcome.err.size() > started.output_cap) {
      started.kill();
      throw std::runtime_error(started.name + " wrote more than " +
                               std::to_string(started.output_cap) + " bytes; " + so_far(outcome));
    }
  }
  return outcome;
}

Outcome finish(Started& started) {
  Outcome outcome = collect(started, 0);
  outcome.status = started.reap();
  return outcome;
}

Outcome run(const Launch& launch) {
  Started started = start(launch);
  return finish(started);
}
