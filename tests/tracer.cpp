#include "tracer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "launch.h"
#include "process.h"
#include "tracee.h"
#include "tracee_arguments.h"  // the architecture's own, else arch/generic/'s

namespace {

// The address and size are arguments of a call of the traced process, of its own width.
std::string read_memory(pid_t pid, unsigned long long address, unsigned long long size) {
  const auto length = static_cast<size_t>(size);
  std::string bytes(length, '\0');
  const iovec local{.iov_base = bytes.data(), .iov_len = length};
  // An address in the traced process, never dereferenced here.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  void* in_tracee = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
  const iovec remote{.iov_base = in_tracee, .iov_len = length};
  const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  bytes.shrink_to_fit();  // a write may ask for far more than the process has
  return bytes;
}

// VmHWM from /proc: the peak resident memory of the process's own image. (A child's rusage also
// counts its parent's memory from before the exec.)
long read_peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

// The files mapped into the process, from /proc: its executable and the libraries it loaded.
std::vector<std::string> read_mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find(" /");
    if (path != std::string::npos) {
      files.insert(line.substr(path + 1));
    }
  }
  return {files.begin(), files.end()};
}

// tty_nr from /proc, field 7: the device number of the controlling terminal, 0 for none.
long read_controlling_terminal(pid_t pid) {
  const std::vector<std::string> fields = process_status_fields(pid);
  return fields.size() > 4 ? std::stol(fields[4]) : 0;
}

std::string read_path(pid_t pid, unsigned long long address) {
  const std::string path = read_memory(pid, address, 256);
  return path.substr(0, path.find('\0'));
}

bool is_fcntl(long number) {
#ifdef SYS_fcntl64
  if (number == SYS_fcntl64) {
    return true;
  }
#endif
  return number == SYS_fcntl;
}

bool is_pause(long number) {
#ifdef SYS_clock_nanosleep_time64
  if (number == SYS_clock_nanosleep_time64) {
    return true;
  }
#endif
  return number == SYS_clock_nanosleep;
}

// Whether the call is the kind of call the fault is for, whatever its place among the calls.
bool is_for(const Fault& fault, const Syscall& call) {
  if (fault.call == Fault::Call::kWrite) {
    return call.number == SYS_write && call.args[0] == static_cast<unsigned long long>(fault.fd);
  }
  if (fault.call == Fault::Call::kProcessId) {
    return call.number == SYS_getpid;
  }
  if (fault.call == Fault::Call::kExitGroup) {
    return call.number == SYS_exit_group;
  }
  if (fault.call == Fault::Call::kThreadExit) {
    return call.number == SYS_exit;
  }
  if (fault.call == Fault::Call::kDescriptorFlags) {
    return is_fcntl(call.number) && call.args[0] == static_cast<unsigned long long>(fault.fd) &&
           call.args[1] == F_GETFD;
  }
  if (fault.call == Fault::Call::kPause) {
    return is_pause(call.number);
  }
  if (fault.call == Fault::Call::kAt) {
    return true;
  }
  if (fault.call == Fault::Call::kEvery) {
    return call.number == fault.number;
  }
  const std::optional<std::vector<pollfd>> asked = polled(call);
  return (asked && asked->size() == 1 && asked->front().fd == fault.fd &&
          (asked->front().events & POLLOUT) != 0) ||
         selected_alone_for_writing(call) == fault.fd;
}

bool is_poll(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) {
    return true;
  }
#endif
#ifdef SYS_ppoll_time64
  if (number == SYS_ppoll_time64) {
    return true;
  }
#endif
  return number == SYS_ppoll;
}

bool is_select(long number) {
#ifdef SYS_pselect6_time64
  if (number == SYS_pselect6_time64) {
    return true;
  }
#endif
  return number == SYS_pselect6;
}

// What the kernel says of the call at this stop: its entry (number and arguments) or its exit
// (result).
__ptrace_syscall_info syscall_info(pid_t pid) {
  __ptrace_syscall_info info{};
  if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
    throw std::runtime_error(std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(errno));
  }
  return info;
}

// A select's sets are arrays of words, descriptor n in bit n % kSetWordBits of word n /
// kSetWordBits; a set reaches as far as the words that hold the descriptors below the select's
// count. Past the most that this reads, a set is not looked at.
constexpr size_t kSetWordBits = 8 * sizeof(unsigned long);
constexpr size_t kMostSetWords = 16;

size_t set_words(unsigned long long count) {
  const unsigned long long words = (count / kSetWordBits) + (count % kSetWordBits != 0 ? 1 : 0);
  return static_cast<size_t>(std::min<unsigned long long>(words, kMostSetWords));
}

// The calls that look at the status of a path, by the argument that holds it, of those this
// machine has.
// clang-format off
const std::vector<long> kStatusOfPathInSecond = {
    SYS_statx,
#ifdef SYS_newfstatat
    SYS_newfstatat,
#endif
#ifdef SYS_fstatat64
    SYS_fstatat64,
#endif
};
const std::vector<long> kStatusOfPathInFirst = {
#ifdef SYS_stat
    SYS_stat,
#endif
#ifdef SYS_stat64
    SYS_stat64,
#endif
};
// clang-format on

// What the call was handed, read where its arguments point.
std::string memory_of(pid_t pid, const Syscall& call) {
  if (call.number == SYS_write) {
    return read_memory(pid, call.args[1],
                       std::min<unsigned long long>(call.args[2], kMostWriteBytes));
  }
  if (is_poll(call.number)) {
    return read_memory(pid, call.args[0], call.args[1] * sizeof(pollfd));
  }
  if (is_select(call.number) && call.args[2] != 0) {
    return read_memory(pid, call.args[2], set_words(call.args[0]) * sizeof(unsigned long));
  }
  if (call.number == SYS_openat) {
    return read_path(pid, call.args[1]);
  }
#ifdef SYS_open
  if (call.number == SYS_open) {
    return read_path(pid, call.args[0]);
  }
#endif
  // The path of a look at a file's status: a C library looks at a descriptor through
  // /proc/self/fd/N where its fstat fails.
  for (const long number : kStatusOfPathInSecond) {
    if (call.number == number) {
      return read_path(pid, call.args[1]);
    }
  }
  for (const long number : kStatusOfPathInFirst) {
    if (call.number == number) {
      return read_path(pid, call.args[0]);
    }
  }
  return "";
}

}  // namespace

std::optional<std::vector<pollfd>> polled(const Syscall& call) {
  if (!is_poll(call.number)) {
    return std::nullopt;
  }
  std::vector<pollfd> asked(call.memory.size() / sizeof(pollfd));
  std::memcpy(asked.data(), call.memory.data(), asked.size() * sizeof(pollfd));
  return asked;
}

bool signals_another_process(const Syscall& call, pid_t self) {
  const auto target = static_cast<pid_t>(call.args[0]);
  if (call.number == SYS_kill) {
    return target != self;
  }
  return (call.number == SYS_tkill || call.number == SYS_tgkill) && target > 0 && target != self;
}

std::optional<int> selected_alone_for_writing(const Syscall& call) {
  const auto& args = call.args;
  if (!is_select(call.number) || args[1] != 0 || args[3] != 0 || args[4] != 0 ||
      call.memory.size() != set_words(args[0]) * sizeof(unsigned long)) {
    return std::nullopt;
  }
  std::vector<unsigned long> words(call.memory.size() / sizeof(unsigned long));
  std::memcpy(words.data(), call.memory.data(), call.memory.size());
  const size_t held = words.size() * kSetWordBits;
  const size_t count = args[0] < held ? static_cast<size_t>(args[0]) : held;
  std::vector<int> selected;
  for (size_t fd = 0; fd < count; ++fd) {
    if (((words[fd / kSetWordBits] >> (fd % kSetWordBits)) & 1) != 0) {
      selected.push_back(static_cast<int>(fd));
    }
  }
  if (selected.size() != 1) {
    return std::nullopt;
  }
  return selected.front();
}

namespace {

// errno of a forked child's PTRACE_TRACEME, or 0 when it could be traced: found once.
int traceme_error() {
  static const int error = [] {
    const pid_t child = fork();
    if (child < 0) {
      return errno;
    }
    if (child == 0) {
      _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : errno);
    }
    const int status = wait_for(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }();
  return error;
}

}  // namespace

bool tests_run_under_emulator() { return traceme_error() == ENOSYS; }

std::optional<std::string> tracing_unavailable() {
  if (tests_run_under_emulator()) {
    return "these tests run under a user-mode emulator (qemu-user): ptrace is not there (ENOSYS), "
           "which a real kernel never says";
  }
  if (traceme_error() != 0) {
    return std::string("this system refuses ptrace (") + std::strerror(traceme_error()) +
           "), e.g. by a seccomp policy or Yama's ptrace_scope";
  }
  return std::nullopt;
}

Trace trace(pid_t pid, const std::vector<Fault>& faults, size_t call_limit) {
  Trace result;
  int status = wait_for(pid);
  if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTRAP) {
    kill(pid, SIGKILL);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kTraceRefusedStatus) {
      throw std::runtime_error("ptrace not permitted");
    }
    throw std::runtime_error("the traced child did not stop at its exec: " + describe(status));
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);

  std::map<const Fault*, int> seen;  // calls so far that each fault is for
  const Fault* failing = nullptr;
  static constexpr Fault kRefused{.kind = Fault::Kind::kFail, .value = EPERM};
  // A real kernel keeps the register of a write's byte count: the count a shortened call was made
  // with goes back there.
  bool shortened = false;
  unsigned long long original_count = 0;
  int signal_to_deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, signal_to_deliver);
    signal_to_deliver = 0;
    status = wait_for(pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      result.status = status;
      return result;
    }
    if (status >> 16 != 0) {
      continue;  // an event stop (a later exec): nothing to deliver
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal_to_deliver = WSTOPSIG(status);  // a real signal: pass it on
      continue;
    }
    const __ptrace_syscall_info info = syscall_info(pid);
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (result.calls.empty()) {
        continue;  // the end of a call made before the trace began
      }
      Syscall& call = result.calls.back();
      call.result = static_cast<long>(info.exit.rval);
      if (failing != nullptr) {
        const bool as_is = failing->kind == Fault::Kind::kAnswer;
        call.result = as_is ? failing->value : -failing->value;
        call.answered = true;
        tracee::set_result(pid, call.result);
        // The kernel sends SIGPIPE with every EPIPE. It is delivered, held while blocked or
        // dropped while ignored, as the program's disposition and mask say.
        if (!as_is && failing->value == EPIPE) {
          kill(pid, SIGPIPE);
        }
        failing = nullptr;
      }
      if (shortened) {
        tracee::set_third_argument(pid, original_count);
        shortened = false;
      }
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }

    if (result.calls.size() == call_limit) {
      kill(pid, SIGKILL);
      result.status = wait_for(pid);
      result.runaway = true;
      return result;
    }
    Syscall& call = result.calls.emplace_back();
    call.number = tracee::call_number(info);
    call.args = tracee::call_arguments(pid, info);
    call.memory = memory_of(pid, call);
    if (call.number == SYS_exit_group) {
      result.peak_rss_kib = read_peak_rss_kib(pid);
      result.mapped_files = read_mapped_files(pid);
      result.controlling_terminal = read_controlling_terminal(pid);
    }
    if (signals_another_process(call, pid)) {
      tracee::skip_call(pid);
      failing = &kRefused;
      continue;
    }
    for (const Fault& fault : faults) {
      if (!is_for(fault, call)) {
        continue;
      }
      // A rule for every call of a number holds from its place on; any other fault is for one call.
      if (fault.call == Fault::Call::kEvery
              ? result.calls.size() < static_cast<size_t>(fault.occurrence)
              : ++seen[&fault] != fault.occurrence) {
        continue;
      }
      if (fault.kind != Fault::Kind::kLimit) {
        tracee::skip_call(pid);
        failing = &fault;
      } else {
        shortened = true;
        original_count = call.args[2];
        tracee::set_third_argument(pid, static_cast<unsigned long long>(fault.value));
      }
    }
  }
}

TracedRun traced_run(Launch launch, const std::vector<Fault>& faults, size_t call_limit) {
  launch.traced = true;
  Started started = start(launch);
  std::future<Outcome> streams =
      std::async(std::launch::async, [&started] { return collect(started, 0); });
  TracedRun run;
  run.pid = started.pid;
  try {
    run.trace = trace(started.pid, faults, call_limit);
  } catch (...) {
    // A run the launcher killed at its time limit or output cap can fail the tracer's next
    // request: then the launcher's failure says why, else the tracer's.
    started.kill();
    static_cast<void>(streams.get());
    throw;
  }
  run.outcome = streams.get();
  run.outcome.status = run.trace.status;
  return run;
}
