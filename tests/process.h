// A started program, owned and bounded: it ends by a time limit, and by a cap on what it writes
// into captured streams, and it does not outlive whoever started it. Beside it, the waits and the
// looks at a process that the launcher, the tracer and the tests share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "descriptors.h"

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

// The wait status of the child's next change (its end, or a stop of a traced child), waiting
// through signals, with no time limit: the tracer's wait. Throws on failure.
int wait_for(pid_t pid);

// "exit N" or "signal N", for readable assertions on a wait status.
std::string describe(int status);

// The fields of /proc's stat of the process that follow its name, from its state (field 3) on;
// none when /proc has no such process, also when it goes while being read.
std::vector<std::string> process_status_fields(pid_t pid);
// The state /proc gives the process (R running, S asleep, Z ended but not reaped, ...), or '?'
// when /proc has no such process.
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

  // SIGKILL for the program, and for its process group if it has one of its own.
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
