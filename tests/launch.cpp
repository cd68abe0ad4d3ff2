#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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

// In the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void become_program(const Launch& launch, char* const argv[], char* const envp[]) {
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
  close_range(3, ~0U, 0);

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

  const auto limit = [](int resource, std::optional<unsigned long> value) {
    if (value) {
      const rlimit both{.rlim_cur = *value, .rlim_max = *value};
      if (setrlimit(resource, &both) != 0) {
        _exit(127);
      }
    }
  };
  limit(RLIMIT_FSIZE, launch.file_size_limit);
  limit(RLIMIT_NOFILE, launch.descriptor_limit);

  if (launch.fixed_addresses && personality(ADDR_NO_RANDOMIZE) < 0) {
    _exit(127);
  }
  if (launch.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    _exit(kTraceRefusedStatus);
  }
  if (launch.emulator.empty()) {
    execve(launch.program.c_str(), argv, envp);
  } else {
    execve(launch.emulator.c_str(), argv, envp);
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

pid_t spawn(const Launch& launch) {
  const std::vector<std::string> argv_strings = exec_argv(launch);
  const std::vector<char*> argv = c_strings(argv_strings);
  const std::vector<char*> envp = c_strings(launch.env);
  // clone with no new stack behaves as fork, in a new PID namespace where asked: the child is
  // then that namespace's first process. Without root, a user namespace of its own permits it.
  pid_t pid = -1;
  if (launch.own_pid_namespace) {
    pid = static_cast<pid_t>(
        syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, 0));
    if (pid < 0 && errno == EPERM) {
      pid = static_cast<pid_t>(
          syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, 0));
    }
  } else {
    pid = fork();
  }
  check(pid, launch.own_pid_namespace ? "clone into a new PID namespace" : "fork");
  if (pid == 0) {
    become_program(launch, argv.data(), envp.data());
  }
  return pid;
}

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

Started start(Launch launch) {
  // Output and error may be captured; the child's ends close with `pipes`, so a read sees its end.
  std::array<Pipe, 3> pipes;
  for (size_t i = 1; i < 3; ++i) {
    if (launch.stdio[i] == kCaptured) {
      pipes[i] = make_pipe();
      launch.stdio[i] = pipes[i].write.get();
    }
  }
  Started started;
  started.pid = spawn(launch);
  started.out = std::move(pipes[1].read);
  started.err = std::move(pipes[2].read);
  return started;
}

Outcome collect(Started& started, int status) {
  // Both at once, so that a program that fills one pipe while the other is being read to its end
  // is not held up by it.
  Outcome outcome;
  outcome.status = status;
  std::array<pollfd, 2> open{pollfd{.fd = started.out.get(), .events = POLLIN, .revents = 0},
                             pollfd{.fd = started.err.get(), .events = POLLIN, .revents = 0}};
  std::array<std::string*, 2> into{&outcome.out, &outcome.err};
  while (open[0].fd >= 0 || open[1].fd >= 0) {
    if (poll(open.data(), open.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail("poll");
    }
    for (size_t i = 0; i < open.size(); ++i) {
      if (open[i].fd < 0 || open[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(open[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        open[i].fd = -1;  // its end: poll passes over a negative descriptor
      }
    }
  }
  return outcome;
}

Outcome finish(Started& started) {
  Outcome outcome = collect(started, 0);
  outcome.status = wait_for(started.pid);
  return outcome;
}

Outcome run(const Launch& launch) {
  Started started = start(launch);
  return finish(started);
}
