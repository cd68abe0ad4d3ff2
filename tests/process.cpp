#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "check.h"

Fd open_pidfd(pid_t pid) {
  return Fd(check(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)), "pidfd_open"));
}

namespace {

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

std::vector<std::string> process_status_fields(pid_t pid) {
  // Read with read(2): once the process is reaped, a read of the file it opened fails with ESRCH,
  // which a stream buffer would throw for.
  const Fd file(open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  const std::string stat = file.get() < 0 ? std::string() : read_all(file.get());
  const size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) {
    return {};
  }
  std::istringstream rest(stat.substr(end_of_name + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

char process_state(pid_t pid) {
  const std::vector<std::string> fields = process_status_fields(pid);
  return fields.empty() ? '?' : fields[0][0];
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
    // The program itself too: a session leader makes its own group, which may not be there yet.
    if (own_group) {
      ::kill(-pid, SIGKILL);
    }
    ::kill(pid, SIGKILL);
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
