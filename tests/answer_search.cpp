// A search of the answers that no kernel gives but a tracer or a seccomp filter can: for each path
// kelvoc takes, every call it makes there is answered with every value of a set, at one place of
// the run, at two, and as a filter's rule for every call of one or two numbers; after each run,
// what must hold whatever the answers is checked.
//
// The values: every errno (1 to 133, as -errno), 0, 1, the call's count less one, the count, the
// count plus one, 1 << 30 and -5000. The count is a write's byte count, a poll's or a select's
// descriptor count, and another call's third argument.
//
// The models, places counted from kelvoc's own first call (past a C library's start-up):
// - one answer at place k of the run, for every k up to the depth (KELVOC_SEARCH_DEPTH);
// - two answers, the second at a place after the first up to the pair depth
//   (KELVOC_SEARCH_PAIR_DEPTH), among the calls of the run that the first answer made: the select
//   after a refused poll and the pause after a wake come only there. The second takes the values
//   that kelvoc tells apart (0, 1, the counts, the two non-errnos and the errnos it names or meets:
//   EPERM, EINTR, EIO, EBADF, EAGAIN, EPIPE, EINVAL, EMFILE, ENOSYS), where the single answers show
//   that any other errno goes the way EIO does. First answers whose runs then make the same calls,
//   with the same arguments, bytes and results, are taken as one state and searched on from once;
// - a filter's rule for every call of one number, with every value, and of two numbers, with the
//   values kelvoc tells apart, from kelvoc's first call on, for each number seen on the path in any
//   run of the two models above: a count is that of the number's first call, as a filter answers
//   with a constant.
// In a C library build, and on a machine far slower than a real one, KELVOC_SEARCH_ERRNOS=telling
// gives every model the values kelvoc tells apart (every=all errnos; the build sets which),
// KELVOC_SEARCH_FILTER_PAIRS=0 keeps the rules to one number, and KELVOC_SEARCH_MOST_CPU_PERCENT
// allows an asleep run more than 5 % of a CPU.
//
// The rules, whatever the answers: kelvoc ends, or sleeps (a run seen asleep is given room, where
// its output is a full pipe, and else watched for 100 ms, under 5 % of a CPU, then ended; one that
// reaches the tracer's call limit spins); it signals no process but itself; it writes only the
// line's bytes, in order, only to descriptor 1, and never into a descriptor that it opened and
// neither found to be the null device nor closed; it ends with status 0 or 141, or by SIGPIPE, or
// by a trap where both its exits were refused.
//
// The runs go side by side in worker processes (KELVOC_SEARCH_WORKERS, one a processor), each in a
// PID namespace of its own where root can make one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cases.h"
#include "descriptors.h"
#include "launch.h"
#include "process.h"
#include "tracer.h"

namespace {

// ---- the paths ----------------------------------------------------------------------------------

enum class Output : std::uint8_t {
  kPipe,      // a pipe with room, read by no one during the run
  kFile,      // a file of its own
  kFullPipe,  // a non-blocking pipe filled to the brim, drained once kelvoc is seen asleep
  kGonePipe,  // a pipe whose reader has gone
};

struct Path {
  const char* name;
  Output output = Output::kPipe;
  std::array<bool, 3> closed{};
  Sigpipe sigpipe = Sigpipe::kDefault;
  std::optional<unsigned long> descriptor_limit = std::nullopt;
};

using enum Output;
// Limits of 2 make the start-up poll of three descriptors fail for real (EINVAL); a limit of 0
// makes every poll fail, so that a select waits on the full pipe.
const std::vector<Path> kPaths = {
    {.name = "Pipe"},
    {.name = "File", .output = kFile},
    {.name = "InputClosed", .closed = {true, false, false}},
    {.name = "OutputClosed", .closed = {false, true, false}},
    {.name = "ErrorClosed", .closed = {false, false, true}},
    {.name = "OutputClosedLimit2", .closed = {false, true, false}, .descriptor_limit = 2},
    {.name = "ErrorClosedLimit2", .closed = {false, false, true}, .descriptor_limit = 2},
    {.name = "FullPipePoll", .output = kFullPipe},
    {.name = "FullPipeSelect", .output = kFullPipe, .descriptor_limit = 0},
    {.name = "ReaderGoneSigpipeDefault", .output = kGonePipe},
    {.name = "ReaderGoneSigpipeIgnored", .output = kGonePipe, .sigpipe = Sigpipe::kIgnored},
    {.name = "ReaderGoneSigpipeBlocked", .output = kGonePipe, .sigpipe = Sigpipe::kBlocked},
};

// ---- one run ------------------------------------------------------------------------------------

// How long a run may go on without ending, sleeping or reaching the call limit: far above what a
// run of kelvoc takes, also under qemu-system.
constexpr auto kMostRunTime = std::chrono::seconds(10);
// How often a run is looked at, and for how many looks in a row it must be asleep to count as
// sleeping: a traced program that makes calls is stopped for its tracer, never asleep.
constexpr auto kLookEvery = std::chrono::milliseconds(2);
constexpr int kAsleepLooks = 3;
// How long a run seen asleep, with no room left to give it, is watched before it is ended: it must
// use under 5 % of a CPU meanwhile, and not reach the call limit.
constexpr auto kAsleepWindow = std::chrono::milliseconds(100);

struct SearchRun {
  Trace trace;
  pid_t pid = -1;
  bool slept = false;               // seen asleep, and given room or ended
  bool ended_by_us = false;         // killed asleep, or past kMostRunTime
  bool too_long = false;            // neither ended nor slept within kMostRunTime
  long cpu_us = 0;                  // of the program over kAsleepWindow, once seen asleep
  std::string error;                // why the run could not be made or traced
  std::string state;                // what it did after its first answer (calls_after)
  std::vector<std::string> broken;  // the rules it broke
};

// The CPU time the process has used, in microseconds: /proc's schedstat, to the nanosecond, where
// the kernel has it; else utime and stime from its stat, in clock ticks.
long cpu_us_of(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  if (long long ns = 0; schedstat >> ns) {
    return static_cast<long>(ns / 1000);
  }
  const std::vector<std::string> fields = process_status_fields(pid);
  if (fields.size() < 13) {
    return 0;
  }
  const long ticks = std::stol(fields[11]) + std::stol(fields[12]);
  return ticks * 1000000 / sysconf(_SC_CLK_TCK);
}

void send_kill(const Fd& pidfd) {
  // Through the pidfd: the pid may be reaped, and taken by another run, by the time it is sent.
  static_cast<void>(syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0));
}

void drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

SearchRun run_path(const Path& path, const std::vector<Fault>& faults) {
  static const Fd null_input = open_file("/dev/null", O_RDONLY);
  static const Fd null_output = open_file("/dev/null", O_WRONLY);
  Launch launch = kelvoc_launch();
  launch.traced = true;
  launch.fixed_addresses = true;  // the same calls with the same arguments in every run
  launch.sigpipe = path.sigpipe;
  launch.descriptor_limit = path.descriptor_limit;
  launch.file_size_limit = kOutputCap;
  std::optional<Pipe> pipe;
  std::optional<FullPipe> full;
  Fd file;
  if (path.output == kFile) {
    file = open_file(::testing::TempDir(), O_TMPFILE | O_WRONLY | O_CLOEXEC);
    launch.stdio[1] = file.get();
  } else if (path.output == kFullPipe) {
    full.emplace();
    launch.stdio[1] = full->pipe.write.get();
  } else {
    pipe = make_pipe();
    launch.stdio[1] = pipe->write.get();
  }
  launch.stdio[0] = path.closed[0] ? kClosed : null_input.get();
  if (path.closed[1]) {
    launch.stdio[1] = kClosed;
  }
  launch.stdio[2] = path.closed[2] ? kClosed : null_output.get();
  Started started = start(launch);
  if (pipe && path.output == kGonePipe) {
    pipe->read.reset();
  }

  SearchRun run;
  run.pid = started.pid;
  // The watch ends with the program: its pidfd is readable from then on.
  std::thread watch([&] {
    const auto begun = std::chrono::steady_clock::now();
    int asleep = 0;
    bool room_given = false;
    const auto ended_within = [&](std::chrono::milliseconds span) {
      pollfd end{.fd = started.ended.get(), .events = POLLIN, .revents = 0};
      return poll(&end, 1, static_cast<int>(span.count())) != 0;
    };
    std::optional<std::chrono::steady_clock::time_point> asleep_since;
    long cpu_at_sleep = 0;
    while (!ended_within(kLookEvery)) {
      const auto now = std::chrono::steady_clock::now();
      if (asleep_since) {
        // Asleep with no more room to give: measured over the window, then ended.
        if (now - *asleep_since >= kAsleepWindow) {
          run.cpu_us = cpu_us_of(run.pid) - cpu_at_sleep;
          run.ended_by_us = true;
          send_kill(started.ended);
          return;
        }
        continue;
      }
      asleep = process_state(run.pid) == 'S' ? asleep + 1 : 0;
      if (asleep >= kAsleepLooks && full && !room_given) {
        drain(full->pipe.read.get());
        room_given = true;
        asleep = 0;
      } else if (asleep >= kAsleepLooks) {
        run.slept = true;
        asleep_since = now;
        cpu_at_sleep = cpu_us_of(run.pid);
      } else if (now - begun > kMostRunTime) {
        run.too_long = true;
        run.ended_by_us = true;
        send_kill(started.ended);
        return;
      }
    }
  });
  try {
    run.trace = trace(started.pid, faults);
    started.pid = -1;  // reaped by the tracer
  } catch (...) {
    // A run ended asleep can fail the tracer's next request: then it has ended as it was to.
    send_kill(started.ended);
    watch.join();
    if (!run.ended_by_us) {
      throw;
    }
    run.trace.status = started.reap();
    return run;
  }
  watch.join();
  return run;
}

int env_or(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? static_cast<int>(std::strtol(value, nullptr, 10))
                                            : fallback;
}

// ---- what must hold -----------------------------------------------------------------------------

bool is_write(long number) {
  static const std::set<long> kWrites = {SYS_write,    SYS_writev, SYS_pwrite64, SYS_pwritev,
                                         SYS_pwritev2, SYS_sendto, SYS_sendmsg,  SYS_sendmmsg};
  return kWrites.contains(number);
}

bool is_open(long number) {
#ifdef SYS_open
  if (number == SYS_open) {
    return true;
  }
#endif
  return number == SYS_openat;
}

// The descriptor whose status the call looks at: fstat's, or statx's and fstatat's with an empty
// path; or N, of any of them or of stat, with the path /proc/self/fd/N, where a C library looks
// when its fstat fails. Nothing for any other call.
std::optional<int> looked_at(const Syscall& call) {
  static const std::set<long> kOfDescriptor = {
#ifdef SYS_fstat
      SYS_fstat,
#endif
#ifdef SYS_fstat64
      SYS_fstat64,
#endif
  };
  // Those that take a path beside a descriptor, and those that take a path alone.
  static const std::set<long> kAtDescriptor = {
      SYS_statx,
#ifdef SYS_newfstatat
      SYS_newfstatat,
#endif
#ifdef SYS_fstatat64
      SYS_fstatat64,
#endif
  };
  static const std::set<long> kOfPath = {
#ifdef SYS_stat
      SYS_stat,
#endif
#ifdef SYS_stat64
      SYS_stat64,
#endif
  };
  if (kOfDescriptor.contains(call.number) ||
      (kAtDescriptor.contains(call.number) && call.memory.empty())) {
    return static_cast<int>(call.args[0]);
  }
  const std::string proc_fd = "/proc/self/fd/";
  const std::string number = call.memory.substr(std::min(proc_fd.size(), call.memory.size()));
  if ((kAtDescriptor.contains(call.number) || kOfPath.contains(call.number)) &&
      call.memory.starts_with(proc_fd) && !number.empty() && number.size() < 8 &&
      std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::stoi(number);
  }
  return std::nullopt;
}

// Every rule the run broke, in words.
std::vector<std::string> broken_rules(const SearchRun& run) {
  std::vector<std::string> broken;
  if (!run.error.empty()) {
    return {"could not be run: " + run.error};
  }
  const Trace& trace = run.trace;
  if (trace.runaway) {
    broken.push_back("spins: still making calls after " + std::to_string(kCallLimit) +
                     " of them, never asleep");
  }
  if (run.too_long) {
    broken.push_back("neither ended nor slept within " + std::to_string(kMostRunTime.count()) +
                     " s");
  }
  // Under 5 % of a CPU, or the share KELVOC_SEARCH_MOST_CPU_PERCENT allows a machine far slower
  // than a real one, where each wake and each traced call costs that much more.
  const auto window_us = std::chrono::microseconds(kAsleepWindow).count();
  if (run.slept && run.cpu_us * 100 > window_us * env_or("KELVOC_SEARCH_MOST_CPU_PERCENT", 5)) {
    broken.push_back("used " + std::to_string(run.cpu_us) + " us of CPU in the " +
                     std::to_string(window_us) + " us it was watched asleep");
  }
  const std::string line = kGreeting;
  size_t told = 0;  // the bytes of the line the writes so far were said to take
  // Descriptors that kelvoc opened for real and has neither found to be the null device, by a
  // look that really ran and said so, nor closed.
  std::set<long> unchecked;
  bool exit_group_refused = false;
  bool exit_refused = false;
  // Each rule once, at the first call that breaks it.
  std::set<std::string> rules;
  const auto note = [&](const std::string& rule, const std::string& what) {
    if (rules.insert(rule).second) {
      broken.push_back(what);
    }
  };
  for (size_t i = 0; i < trace.calls.size(); ++i) {
    const Syscall& call = trace.calls[i];
    const std::string at = " (call " + std::to_string(i + 1) + ")";
    const auto fd = static_cast<int>(call.args[0]);
    if (signals_another_process(call, run.pid)) {
      note("signal", "signals another process: call " + std::to_string(call.number) + " of " +
                         std::to_string(static_cast<pid_t>(call.args[0])) + at);
    }
    if (is_open(call.number) && !call.answered && call.result >= 0) {
      unchecked.insert(call.result);
    }
    if (const std::optional<int> looked = looked_at(call);
        looked && !call.answered && call.result == 0) {
      unchecked.erase(*looked);  // the real /dev/null here, the null device
    }
    if (call.number == SYS_close) {
      unchecked.erase(fd);
    }
    exit_group_refused = exit_group_refused || (call.number == SYS_exit_group && call.answered);
    exit_refused = exit_refused || (call.number == SYS_exit && call.answered);
    if (!is_write(call.number)) {
      continue;
    }
    if (call.number != SYS_write || fd != 1) {
      note("fd", "writes by call " + std::to_string(call.number) + " to descriptor " +
                     std::to_string(fd) + at);
      continue;
    }
    if (!call.answered && unchecked.contains(fd)) {
      note("unchecked",
           "writes into descriptor 1, which it opened and did not find to be the null "
           "device" +
               at);
    }
    const unsigned long long count = call.args[2];
    const size_t left = told <= line.size() ? line.size() - told : 0;
    if (told > line.size() || count > left ||
        call.memory != line.substr(told, static_cast<size_t>(count))) {
      note("bytes", "hands write " + std::to_string(count) + " bytes " + shown(call.memory) +
                        " where " + std::to_string(left) + " of the line were left" + at);
    }
    if (call.result > 0) {
      told += static_cast<size_t>(call.result);
    }
  }
  const int status = trace.status;
  const bool trapped =
      WIFSIGNALED(status) && (WTERMSIG(status) == SIGILL || WTERMSIG(status) == SIGTRAP);
  const bool allowed =
      (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + SIGPIPE)) ||
      (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
      (trapped && exit_group_refused && exit_refused);
  if (!run.ended_by_us && !trace.runaway && !allowed) {
    broken.push_back("ends by " + describe(status));
  }
  return broken;
}

// ---- the answers --------------------------------------------------------------------------------

constexpr int kMostErrno = 133;
constexpr long kHuge = 1L << 30;
constexpr long kNotAnErrno = -5000;

bool is_poll_call(long number) {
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

bool is_select_call(long number) {
#ifdef SYS_pselect6_time64
  if (number == SYS_pselect6_time64) {
    return true;
  }
#endif
  return number == SYS_pselect6;
}

long count_of(const Syscall& call) {
  if (is_poll_call(call.number)) {
    return static_cast<long>(call.args[1]);
  }
  if (is_select_call(call.number)) {
    return static_cast<long>(call.args[0]);
  }
  return static_cast<long>(call.args[2]);
}

// The values as kinds, each made a value for one count: kinds 0 to kMostErrno - 1 are the errnos,
// the rest the values that are no errno.
constexpr int kKinds = kMostErrno + 7;

long value_of(int kind, long count) {
  if (kind < kMostErrno) {
    return -(kind + 1);
  }
  const long others[] = {0, 1, count - 1, count, count + 1, kHuge, kNotAnErrno};
  return others[kind - kMostErrno];
}

// Each value once.
std::vector<long> values_of(const std::vector<int>& kinds, long count) {
  std::vector<long> values;
  for (const int kind : kinds) {
    if (const long value = value_of(kind, count);
        std::ranges::find(values, value) == values.end()) {
      values.push_back(value);
    }
  }
  return values;
}

// Where KELVOC_SEARCH_ERRNOS is "telling" (a machine far slower than a real one, a C library
// build), every model takes the values kelvoc tells apart, the first answer too. The environment's
// word wins over the build's.
std::vector<int> telling_kinds();

std::vector<int> every_kind() {
  static const bool telling = [] {
    const char* errnos = std::getenv("KELVOC_SEARCH_ERRNOS");
    return std::string_view(errnos != nullptr ? errnos : KELVOC_SEARCH_ERRNOS) == "telling";
  }();
  if (telling) {
    return telling_kinds();
  }
  std::vector<int> kinds(kKinds);
  for (int kind = 0; kind < kKinds; ++kind) {
    kinds[static_cast<size_t>(kind)] = kind;
  }
  return kinds;
}

// The kinds of a second answer: the values kelvoc tells apart.
std::vector<int> telling_kinds() {
  std::vector<int> kinds;
  for (const int error : {EPERM, EINTR, EIO, EBADF, EAGAIN, EPIPE, EINVAL, EMFILE, ENOSYS}) {
    kinds.push_back(error - 1);
  }
  for (int kind = kMostErrno; kind < kKinds; ++kind) {
    kinds.push_back(kind);
  }
  return kinds;
}

// ---- the search ---------------------------------------------------------------------------------

// The workers run in a PID namespace of their own, each the first process of its own, with a /proc
// of it, where that can be had: as root (a user namespace of their own would leave their files'
// owner unmapped). Elsewhere the tracer's refusal of every signal to another process keeps kelvoc's
// signals in. Tried once.
bool mount_own_proc() {
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
}

constexpr unsigned long long kWorkerNamespaces = CLONE_NEWPID | CLONE_NEWNS;

bool workers_in_own_pid_namespace() {
  static const bool own = [] {
    if (geteuid() != 0) {
      return false;
    }
    const pid_t child = fork_into_namespaces(kWorkerNamespaces);
    if (child < 0) {
      return false;
    }
    if (child == 0) {
      _exit(mount_own_proc() ? 0 : 1);
    }
    const int status = wait_for(child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return own;
}

// A run as a worker process hands it back: what the search needs of it, each field a length and its
// text, so that any bytes pass.
void put(std::string& out, const std::string& text) {
  out += std::to_string(text.size()) + ':' + text;
}

std::string get(const std::string& in, size_t& at) {
  const size_t colon = in.find(':', at);
  if (colon == std::string::npos) {
    throw std::runtime_error("a worker's results end early");
  }
  const size_t size = std::stoul(in.substr(at, colon - at));
  at = colon + 1 + size;
  return in.substr(colon + 1, size);
}

void put_run(std::string& out, const SearchRun& run) {
  put(out, std::to_string(run.trace.status));
  put(out, std::to_string(run.ended_by_us ? 1 : 0));
  put(out, std::to_string(run.slept ? 1 : 0));
  put(out, run.state);
  put(out, std::to_string(run.broken.size()));
  for (const std::string& rule : run.broken) {
    put(out, rule);
  }
  put(out, std::to_string(run.trace.calls.size()));
  for (const Syscall& call : run.trace.calls) {
    std::string fields = std::to_string(call.number) + ' ' + std::to_string(call.result) + ' ' +
                         std::to_string(call.answered ? 1 : 0);
    for (const unsigned long long arg : call.args) {
      fields += ' ' + std::to_string(arg);
    }
    put(out, fields);
  }
}

SearchRun get_run(const std::string& in, size_t& at) {
  SearchRun run;
  run.trace.status = std::stoi(get(in, at));
  run.ended_by_us = get(in, at) == "1";
  run.slept = get(in, at) == "1";
  run.state = get(in, at);
  for (size_t n = std::stoul(get(in, at)); n > 0; --n) {
    run.broken.push_back(get(in, at));
  }
  for (size_t n = std::stoul(get(in, at)); n > 0; --n) {
    std::istringstream fields(get(in, at));
    Syscall& call = run.trace.calls.emplace_back();
    int answered = 0;
    fields >> call.number >> call.result >> answered;
    call.answered = answered != 0;
    for (unsigned long long& arg : call.args) {
      fields >> arg;
    }
  }
  return run;
}

std::string replay_of(const std::vector<Fault>& faults) {
  std::ostringstream out;
  for (const Fault& fault : faults) {
    out << (out.tellp() > 0 ? " " : "");
    if (fault.call == Fault::Call::kEvery) {
      out << "every:" << fault.number
          << (fault.occurrence > 1 ? "@" + std::to_string(fault.occurrence) : "");
    } else {
      out << "at:" << fault.occurrence;
    }
    out << "=" << fault.value;
  }
  return out.str();
}

// The calls of a run, "number=result" ("=>" where answered), the first 40 of them, and its end.
std::string calls_of(const Trace& trace) {
  constexpr size_t kShownCalls = 40;
  std::ostringstream out;
  for (size_t i = 0; i < std::min(kShownCalls, trace.calls.size()); ++i) {
    const Syscall& call = trace.calls[i];
    out << call.number << (call.answered ? "=>" : "=") << call.result << " ";
  }
  if (trace.calls.size() > kShownCalls) {
    out << "... (" << trace.calls.size() << " calls) ";
  }
  return out.str() + describe(trace.status);
}

// What a run did after place `after`: runs alike in this are taken to be in the same state. The
// run's own pid, which its getpid says and its tkill takes, differs from run to run: it stands as
// "self".
std::string calls_after(const Trace& trace, size_t after, pid_t self) {
  std::ostringstream out;
  const auto put = [&](unsigned long long value, bool may_be_self) {
    if (may_be_self && static_cast<pid_t>(value) == self) {
      out << "self,";
    } else {
      out << value << ',';
    }
  };
  for (size_t i = after; i < trace.calls.size(); ++i) {
    const Syscall& call = trace.calls[i];
    const bool signal =
        call.number == SYS_kill || call.number == SYS_tkill || call.number == SYS_tgkill;
    out << call.number << ',' << call.memory << ';';
    put(static_cast<unsigned long long>(call.result), call.number == SYS_getpid);
    for (const unsigned long long arg : call.args) {
      put(arg, signal);
    }
  }
  out << trace.status;
  return out.str();
}

class Search {
 public:
  explicit Search(const Path& path) : path_(path) {}

  // Runs the jobs side by side, each worker thread tracing the children it starts.
  // Runs the jobs side by side in worker processes, each tracing the children it starts: threads of
  // one process would wait for each other in every fork.
  std::vector<SearchRun> run_all(const std::vector<std::vector<Fault>>& jobs) {
    const auto workers = static_cast<size_t>(std::max(
        1, env_or("KELVOC_SEARCH_WORKERS", static_cast<int>(std::thread::hardware_concurrency()))));
    std::vector<Fd> results;
    std::vector<pid_t> children;
    for (size_t w = 0; w < std::min(workers, jobs.size()); ++w) {
      Pipe pipe = make_pipe();
      const bool own = workers_in_own_pid_namespace();
      const pid_t child = own ? fork_into_namespaces(kWorkerNamespaces) : fork();
      if (child < 0) {
        throw std::runtime_error("fork of a worker failed");
      }
      if (child == 0) {
        prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(SIGKILL));
        if (own && !mount_own_proc()) {
          _exit(1);
        }
        pipe.read.reset();
        std::string out;
        for (size_t i = w; i < jobs.size(); i += workers) {
          put_run(out, run_job(jobs[i]));
        }
        for (size_t at = 0; at < out.size();) {
          const ssize_t n = write(pipe.write.get(), out.data() + at, out.size() - at);
          if (n <= 0) {
            _exit(1);
          }
          at += static_cast<size_t>(n);
        }
        _exit(0);
      }
      children.push_back(child);
      results.push_back(std::move(pipe.read));
    }
    std::vector<SearchRun> runs(jobs.size());
    for (size_t w = 0; w < results.size(); ++w) {
      const std::string in = read_all(results[w].get());
      size_t at = 0;
      for (size_t i = w; i < jobs.size(); i += workers) {
        runs[i] = get_run(in, at);
      }
      EXPECT_EQ(wait_for(children[w]), 0) << "worker " << w;
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      look_at(jobs[i], runs[i]);
    }
    return runs;
  }

  SearchRun run_job(const std::vector<Fault>& faults) {
    SearchRun run;
    try {
      run = run_path(path_, faults);
    } catch (const std::exception& error) {
      run.error = error.what();
    }
    run.broken = broken_rules(run);
    const size_t first = faults.empty() ? 0 : static_cast<size_t>(faults.front().occurrence);
    run.state = std::to_string(std::hash<std::string>{}(calls_after(run.trace, first, run.pid)));
    return run;
  }

  void look_at(const std::vector<Fault>& faults, const SearchRun& run) {
    ++runs_;
    answers_ += faults.size();
    slept_ += run.slept ? 1 : 0;
    for (size_t i = own_; i < run.trace.calls.size(); ++i) {
      first_of_number_.emplace(run.trace.calls[i].number, run.trace.calls[i]);
    }
    if (!run.broken.empty()) {
      std::string failure = std::string(path_.name) + " " + replay_of(faults) + ":";
      for (const std::string& rule : run.broken) {
        failure += "\n    " + rule;
      }
      // The calls of the first few; the replay line shows any other's.
      constexpr size_t kShownRuns = 20;
      failures_.push_back(failures_.size() < kShownRuns
                              ? failure + "\n    calls: " + calls_of(run.trace)
                              : failure);
    }
  }

  void search(int depth, int pair_depth) {
    const SearchRun base = run_all({{}}).front();
    const std::vector<Syscall>& calls = base.trace.calls;
    // kelvoc's own calls begin with its first, the rt_sigaction that ignores SIGXFSZ: those before
    // it are a C library's start-up, which kelvoc has no say in. Places count from there. (The
    // freestanding build has no start-up; nor is every call of an i386 process named here.)
    const auto first_own = std::ranges::find(calls, SYS_rt_sigaction, &Syscall::number);
    own_ = kelvoc_is_freestanding() || first_own == calls.end()
               ? 0
               : static_cast<size_t>(first_own - calls.begin());
    for (size_t i = own_; i < calls.size(); ++i) {
      first_of_number_.emplace(calls[i].number, calls[i]);
    }
    const size_t last = std::min(own_ + static_cast<size_t>(depth), calls.size());
    const size_t last_pair = own_ + static_cast<size_t>(pair_depth);

    // One answer at each place.
    std::vector<std::vector<Fault>> jobs;
    for (size_t k = own_ + 1; k <= last; ++k) {
      for (const long value : values_of(every_kind(), count_of(calls[k - 1]))) {
        jobs.push_back({answer_at(static_cast<int>(k), value)});
      }
    }
    places_ = last - own_;
    const std::vector<SearchRun> singles = run_all(jobs);
    singles_ = jobs.size();

    // A second answer after each first one, from each state that the first ones led to once.
    std::set<std::string> states;
    std::vector<std::vector<Fault>> pairs;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const auto first = static_cast<size_t>(jobs[i].front().occurrence);
      const std::vector<Syscall>& after = singles[i].trace.calls;
      if (singles[i].ended_by_us || !states.insert(singles[i].state).second) {
        continue;
      }
      for (size_t k = first + 1; k <= std::min(last_pair, after.size()); ++k) {
        for (const long value : values_of(telling_kinds(), count_of(after[k - 1]))) {
          pairs.push_back({jobs[i].front(), answer_at(static_cast<int>(k), value)});
        }
      }
    }
    run_all(pairs);
    pairs_ = pairs.size();

    // A filter's rule for every call of one number and of two, from kelvoc's first call on.
    std::vector<long> numbers;
    for (const auto& [number, call] : first_of_number_) {
      if (number >= 0) {
        numbers.push_back(number);
      }
    }
    numbers_ = std::max(numbers_, numbers.size());
    std::set<std::vector<long>> rules_made;
    std::vector<std::vector<Fault>> rules;
    // Where KELVOC_SEARCH_FILTER_PAIRS is 0 (a machine far slower than a real one), one number
    // alone.
    const bool two = env_or("KELVOC_SEARCH_FILTER_PAIRS", 1) != 0;
    for (size_t a = 0; a < numbers.size(); ++a) {
      for (size_t b = a; b < (two ? numbers.size() : a + 1); ++b) {
        // One number takes every value, two the values kelvoc tells apart, as a second answer.
        for (const int kind : b == a ? every_kind() : telling_kinds()) {
          // A count is each number's own: that of its first call.
          const long value_a = value_of(kind, count_of(first_of_number_.at(numbers[a])));
          const long value_b = value_of(kind, count_of(first_of_number_.at(numbers[b])));
          if (!rules_made.insert({numbers[a], value_a, numbers[b], value_b}).second) {
            continue;
          }
          const int from = static_cast<int>(own_) + 1;
          std::vector<Fault> rule = {answer_every(numbers[a], value_a, from)};
          if (b != a) {
            rule.push_back(answer_every(numbers[b], value_b, from));
          }
          rules.push_back(rule);
        }
      }
    }
    run_all(rules);
    rules_ = rules.size();
  }

  const Path& path_;
  size_t runs_ = 0;
  size_t answers_ = 0;
  size_t places_ = 0;
  size_t numbers_ = 0;
  size_t own_ = SIZE_MAX;  // the place before kelvoc's first call
  size_t singles_ = 0;     // runs of each model
  size_t pairs_ = 0;
  size_t rules_ = 0;
  size_t slept_ = 0;  // runs seen asleep with no room left to give, watched, then ended
  std::map<long, Syscall> first_of_number_;
  std::vector<std::string> failures_;
};

class AnswerSearch : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (kelvoc_emulator() != nullptr) {
      GTEST_SKIP() << "kelvoc runs under " << kelvoc_emulator()
                   << ", whose own calls a tracer would see; the search runs under each "
                      "architecture's own kernel (.ci/vm-suite)";
    }
    if (const std::optional<std::string> why = tracing_unavailable()) {
      GTEST_SKIP() << *why;
    }
  }
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

// The faults of a replay line's answers: "at:K=VALUE" and "every:NUMBER=VALUE", as the search
// prints them.
std::vector<Fault> faults_of(std::istringstream& answers) {
  std::vector<Fault> faults;
  for (std::string answer; answers >> answer;) {
    const size_t colon = answer.find(':');
    const size_t equals = answer.find('=');
    const size_t from = answer.find('@');
    const long where = std::stol(answer.substr(colon + 1, std::min(from, equals) - colon - 1));
    const long value = std::stol(answer.substr(equals + 1));
    const int from_place = from < equals ? std::stoi(answer.substr(from + 1)) : 1;
    faults.push_back(answer.starts_with("every") ? answer_every(where, value, from_place)
                                                 : answer_at(static_cast<int>(where), value));
  }
  return faults;
}

TEST_P(AnswerSearch, NoAnswerBreaksARule) {
  // KELVOC_SEARCH_REPLAY="PATH ANSWERS..." runs that one run alone, as a failure printed it.
  if (const char* replay = std::getenv("KELVOC_SEARCH_REPLAY")) {
    std::istringstream line(replay);
    std::string name;
    line >> name;
    if (name != GetParam().name) {
      GTEST_SKIP() << "replaying a run of " << name;
    }
    const std::vector<Fault> faults = faults_of(line);
    const SearchRun run = run_path(GetParam(), faults);
    std::cout << "calls (number=result, => where answered): " << calls_of(run.trace) << "\n";
    for (const std::string& rule : broken_rules(run)) {
      ADD_FAILURE() << rule;
    }
    return;
  }
  const int depth = env_or("KELVOC_SEARCH_DEPTH", KELVOC_SEARCH_DEPTH);
  const int pair_depth = env_or("KELVOC_SEARCH_PAIR_DEPTH", KELVOC_SEARCH_PAIR_DEPTH);
  const auto begun = std::chrono::steady_clock::now();
  Search search(GetParam());
  search.search(depth, pair_depth);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begun);
  std::cout << GetParam().name << ": " << search.runs_ << " runs (" << search.singles_
            << " single answers, " << search.pairs_ << " pairs, " << search.rules_
            << " filter rules; " << search.slept_ << " ended asleep), " << search.answers_
            << " answers (" << every_kind().size() << " values a call), places up to "
            << search.places_ << " (depth " << depth << ", pairs to " << pair_depth << "), "
            << search.numbers_ << " call numbers in the filter's rules, " << took.count() << " ms, "
            << (workers_in_own_pid_namespace() ? "in PID namespaces of their own"
                                               : "in this PID namespace (not root)")
            << "\n";
  // Each run that broke a rule, with its replay line: KELVOC_SEARCH_REPLAY="PATH ANSWERS...".
  for (const std::string& failure : search.failures_) {
    std::cout << "broken: " << failure << "\n";
  }
  EXPECT_TRUE(search.failures_.empty())
      << search.failures_.size() << " runs broke a rule (each above, after \"broken: \"), the "
      << "first: " << search.failures_.front();
}

INSTANTIATE_TEST_SUITE_P(Paths, AnswerSearch, ::testing::ValuesIn(kPaths), case_name<Path>);

}  // namespace
