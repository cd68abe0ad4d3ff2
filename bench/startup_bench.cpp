// Start-up cost of kelvoc beside the floor (a program that makes only the two system calls the job
// needs) and beside what a user would reach for instead. Prints Markdown tables; it is not a test
// and fails only when it cannot run.
//
// usage: startup_bench [--rounds N] [--starts N] [--seconds S] NAME=PATH...
// The first NAME=PATH is the floor; /bin/echo and sh -c are added when present.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "descriptors.h"
#include "launch.h"
#include "process.h"
#include "tracer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  int rounds = 20;     // interleaved rounds; each program's figure is the median over them
  int starts = 50;     // starts of one program, back to back, in each round
  double seconds = 2;  // length of each starts-per-second measurement
};

struct Program {
  std::string name;
  std::vector<std::string> argv;  // argv[0] is the path
};

struct Figures {
  double median_us = 0;
  double low_us = 0;  // quartiles of the time per start over the rounds
  double high_us = 0;
  long syscalls = 0;
  std::optional<long long> instructions;
  long long bytes = 0;  // the executable and every shared library it maps
  long peak_rss_kib = 0;
  double starts_per_second_one = 0;
  double starts_per_second_all = 0;
};

// The small environment the tests start kelvoc with, for every program measured.
const std::vector<std::string> kEnvironment = kelvoc_launch().env;

// Starts programs quickly, their standard streams on the null device, and reaps them.
class Starter {
 public:
  Starter() {
    null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_ < 0) {
      throw std::runtime_error("cannot open /dev/null");
    }
    posix_spawn_file_actions_init(&actions_);
    for (int fd = 0; fd < 3; ++fd) {
      posix_spawn_file_actions_adddup2(&actions_, null_, fd);
    }
  }
  Starter(const Starter&) = delete;
  Starter& operator=(const Starter&) = delete;
  ~Starter() {
    posix_spawn_file_actions_destroy(&actions_);
    close(null_);
  }

  // Runs the program once to its end, within the launcher's time limit unless given another;
  // argv[0] without a slash is looked up in PATH. A start that does not exit 0 stops the
  // benchmark: a program that fails at once would be timed as fast.
  //
  // posix_spawn, not the launcher's start, which forks this process: the fork's copy of the
  // benchmark would be timed with every start. The program stays in the benchmark's process group,
  // where a Ctrl-C reaches it too.
  void run(const std::vector<char*>& argv, const std::vector<char*>& envp,
           std::chrono::seconds time_limit = kRunTimeLimit) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions_, nullptr, argv.data(), envp.data()) != 0) {
      throw std::runtime_error(std::string("cannot start ") + argv[0]);
    }
    Started started(pid, argv[0], time_limit, false);
    const int status = finish(started).status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error(std::string(argv[0]) + " ended with " + describe(status));
    }
  }

 private:
  int null_ = -1;
  posix_spawn_file_actions_t actions_{};
};

// The CPUs this process may run on, which taskset or a container may make fewer than the machine's.
unsigned core_count() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
    return 1;
  }
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
}

// Which program runs k-th in a pass: forwards in even passes, backwards in odd ones (A B B A ...),
// so that drift in the machine's speed falls on all programs alike.
size_t interleaved(int pass, size_t k, size_t count) { return pass % 2 == 0 ? k : count - 1 - k; }

// The value below which a `fraction` of the values lie, interpolated between neighbours.
double quantile(std::vector<double> values, double fraction) {
  std::ranges::sort(values);
  const double position = fraction * static_cast<double>(values.size() - 1);
  const auto below = static_cast<size_t>(position);
  const size_t above = std::min(below + 1, values.size() - 1);
  const double weight = position - static_cast<double>(below);
  return (values[below] * (1 - weight)) + (values[above] * weight);
}

double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// Median time per start over interleaved rounds, and its quartiles. A first round, not counted,
// warms the caches and the page cache for every program alike.
void measure_start_time(const std::vector<Program>& programs, const Settings& settings,
                        std::vector<Figures>& figures) {
  Starter starter;
  const std::vector<char*> envp = c_strings(kEnvironment);
  std::vector<std::vector<char*>> argvs;
  argvs.reserve(programs.size());
  for (const Program& program : programs) {
    argvs.push_back(c_strings(program.argv));
  }
  std::vector<std::vector<double>> samples(programs.size());
  for (int round = -1; round < settings.rounds; ++round) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t i = interleaved(round + 1, k, programs.size());
      const auto start = Clock::now();
      for (int n = 0; n < settings.starts; ++n) {
        starter.run(argvs[i], envp);
      }
      const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
      if (round >= 0) {
        samples[i].push_back(elapsed.count() / settings.starts);
      }
    }
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    figures[i].median_us = median(samples[i]);
    figures[i].low_us = quantile(samples[i], 0.25);
    figures[i].high_us = quantile(samples[i], 0.75);
  }
}

// Starts per second with `spawners` threads each starting the program over and over.
double starts_per_second(const Program& program, unsigned spawners, double seconds) {
  const std::vector<char*> envp = c_strings(kEnvironment);
  const std::vector<char*> argv = c_strings(program.argv);
  std::atomic<long> total{0};
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  const auto start = Clock::now();
  std::mutex failure_lock;
  std::exception_ptr failure;  // the first error of any spawner, reported after all have ended
  std::vector<std::thread> threads;
  threads.reserve(spawners);
  for (unsigned t = 0; t < spawners; ++t) {
    threads.emplace_back([&] {
      try {
        Starter starter;
        long count = 0;
        while (Clock::now() < deadline) {
          starter.run(argv, envp);
          ++count;
        }
        total += count;
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) {
          failure = std::current_exception();
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return static_cast<double>(total) / elapsed.count();
}

void measure_throughput(const std::vector<Program>& programs, const Settings& settings,
                        std::vector<Figures>& figures) {
  // Two interleaved halves, as in the timed rounds.
  for (int half = 0; half < 2; ++half) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t i = interleaved(half, k, programs.size());
      figures[i].starts_per_second_one +=
          starts_per_second(programs[i], 1, settings.seconds / 2) / 2;
      figures[i].starts_per_second_all +=
          starts_per_second(programs[i], core_count(), settings.seconds / 2) / 2;
    }
  }
}

// System calls from execve to exit inclusive, the median peak resident memory, from a few traced
// runs with address-space randomisation off (with it on, where the stack lands changes how many
// pages are touched), and the bytes of every file mapped at the end: the executable and its shared
// libraries.
void trace_runs(const Program& program, Figures& figures) {
  const Fd null_device = open_file("/dev/null", O_RDWR);
  Launch launch = kelvoc_launch();
  launch.program = program.argv[0];
  launch.argv = program.argv;
  launch.stdio = {null_device.get(), null_device.get(), null_device.get()};
  launch.traced = true;
  launch.fixed_addresses = true;
  std::vector<double> peaks;
  Trace traced;
  for (int run = 0; run < 5; ++run) {
    Started started = start(launch);
    // The launcher keeps the run's time limit while the tracer follows it.
    std::future<Outcome> watch =
        std::async(std::launch::async, [&started] { return collect(started, 0); });
    traced = trace(started.pid);
    watch.get();
    if (!WIFEXITED(traced.status) || WEXITSTATUS(traced.status) != 0) {
      throw std::runtime_error(program.argv[0] + " ended with " + describe(traced.status));
    }
    peaks.push_back(static_cast<double>(traced.peak_rss_kib));
  }
  figures.peak_rss_kib = static_cast<long>(median(peaks));
  figures.syscalls = 1 + static_cast<long>(traced.calls.size());  // the execve, then the rest
  for (const std::string& file : traced.mapped_files) {
    struct stat info{};
    if (stat(file.c_str(), &info) == 0) {
      figures.bytes += info.st_size;
    }
  }
}

// Valgrind takes far longer than the program it runs: seconds natively, and tens of them in a
// machine emulated by qemu-system.
constexpr std::chrono::seconds kValgrindTimeLimit{120};

// User-space instructions under valgrind's lackey, when valgrind is installed, from its trace of
// every instruction executed ("I  ADDRESS,SIZE" lines). Valgrind runs each iteration of an x86 rep
// string instruction as the instruction again, at the same address; a processor counts it once, and
// so does this. (Callgrind's total missed the instructions of the last block, the one that makes
// the exit_group.)
std::optional<long long> count_instructions(const Program& program) {
  char log_file[] = "/tmp/kelvoc-lackey-XXXXXX";
  const int fd = mkstemp(log_file);
  if (fd < 0) {
    return std::nullopt;
  }
  close(fd);
  std::vector<std::string> command = {"valgrind", "--tool=lackey", "--trace-mem=yes",
                                      std::string("--log-file=") + log_file};
  command.insert(command.end(), program.argv.begin(), program.argv.end());
  std::optional<long long> instructions;
  try {
    Starter().run(c_strings(command), c_strings(kEnvironment), kValgrindTimeLimit);
    std::ifstream in(log_file);
    long long count = 0;
    std::string last;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("I ")) {
        std::string address = line.substr(0, line.find(','));
        if (address != last) {
          ++count;
          last = std::move(address);
        }
      }
    }
    instructions = count;
  } catch (const std::runtime_error&) {
    instructions.reset();  // no valgrind: the column says n/a
  }
  unlink(log_file);
  return instructions;
}

std::string machine() {
  std::string cpu = "unknown processor";
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("model name")) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname system{};
  uname(&system);
  return cpu + ", " + std::to_string(core_count()) + " cores, Linux " + system.release;
}

std::string fixed(double value, int decimals) {
  char text[64];
  static_cast<void>(std::snprintf(text, sizeof text, "%.*f", decimals, value));
  return text;
}

void print_tables(const std::vector<Program>& programs, const std::vector<Figures>& figures,
                  const Settings& settings) {
  const Figures& floor = figures.front();
  std::printf("Machine: %s\n\n", machine().c_str());
  std::printf(
      "Median over %d interleaved rounds of %d starts each, after one round not counted; the "
      "spread is the middle half of the rounds. Starts per second over %s s.\n\n",
      settings.rounds, settings.starts, fixed(settings.seconds, 1).c_str());
  std::printf(
      "| program | µs per start | × floor | spread, × floor | system calls | instructions "
      "| bytes on disk, with shared libraries | peak RSS, KiB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < programs.size(); ++i) {
    const Figures& f = figures[i];
    std::printf("| %s | %s | %s | %s to %s | %ld | %s | %lld | %ld |\n", programs[i].name.c_str(),
                fixed(f.median_us, 1).c_str(), fixed(f.median_us / floor.median_us, 2).c_str(),
                fixed(f.low_us / floor.median_us, 2).c_str(),
                fixed(f.high_us / floor.median_us, 2).c_str(), f.syscalls,
                f.instructions ? std::to_string(*f.instructions).c_str() : "n/a", f.bytes,
                f.peak_rss_kib);
  }
  std::printf("\n| program | starts/s, 1 spawner | × floor | starts/s, %u spawners | × floor |\n",
              core_count());
  std::printf("|---|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < programs.size(); ++i) {
    const Figures& f = figures[i];
    std::printf("| %s | %s | %s | %s | %s |\n", programs[i].name.c_str(),
                fixed(f.starts_per_second_one, 0).c_str(),
                fixed(f.starts_per_second_one / floor.starts_per_second_one, 2).c_str(),
                fixed(f.starts_per_second_all, 0).c_str(),
                fixed(f.starts_per_second_all / floor.starts_per_second_all, 2).c_str());
  }
}

// What each build of kelvoc aims at on x86-64, beside what it measured here: the freestanding
// build at most the floor's 8 instructions and 64 more (bench/count-instructions holds every
// architecture to its own), within x86-64's size class (max_bytes in arch/amd64/facts.txt).
struct Target {
  const char* name;
  long syscalls;
  std::optional<long long> instructions;
  std::optional<long long> bytes;
  std::optional<double> times_floor;
};

void print_targets(const std::vector<Program>& programs, const std::vector<Figures>& figures) {
  const std::vector<Target> targets = {
      {.name = "kelvoc (none)",
       .syscalls = 5,
       .instructions = 72,
       .bytes = KELVOC_TARGET_MAX_BYTES,
       .times_floor = 1.01},
      {.name = "kelvoc (musl)", .syscalls = 7, .instructions = {}, .bytes = {}, .times_floor = {}},
      {.name = "kelvoc (system)",
       .syscalls = 18,
       .instructions = {},
       .bytes = {},
       .times_floor = {}},
  };
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  // A time is only as sure as the machine's noise: where the floor's own middle half of rounds
  // reaches past the target and the measured median lies inside it, this run cannot tell.
  const Figures& floor = figures.front();
  const double floor_low = floor.low_us / floor.median_us;
  const double floor_high = floor.high_us / floor.median_us;
  const auto time_verdict = [&](double ratio, double target) {
    if (floor_low <= target && target <= floor_high && floor_low <= ratio && ratio <= floor_high) {
      return "within noise";
    }
    return verdict(ratio <= target);
  };
  std::printf("\n| build | system calls | instructions | bytes on disk | × floor |\n");
  std::printf("|---|---|---|---|---|\n");
  for (size_t i = 0; i < programs.size(); ++i) {
    for (const Target& target : targets) {
      if (programs[i].name != target.name) {
        continue;
      }
      const Figures& f = figures[i];
      const double ratio = f.median_us / figures.front().median_us;
      std::string row = "| " + programs[i].name + " | " + std::to_string(f.syscalls) +
                        " (at most " + std::to_string(target.syscalls) + ": " +
                        verdict(f.syscalls <= target.syscalls) + ") | ";
      if (target.instructions && f.instructions) {
        row += std::to_string(*f.instructions) + " (at most " +
               std::to_string(*target.instructions) + ": " +
               verdict(*f.instructions <= *target.instructions) + ")";
      }
      row += " | ";
      if (target.bytes) {
        row += std::to_string(f.bytes) + " (at most " + std::to_string(*target.bytes) + ": " +
               verdict(f.bytes <= *target.bytes) + ")";
      }
      row += " | ";
      if (target.times_floor) {
        row += fixed(ratio, 2) + " (at most " + fixed(*target.times_floor, 2) + ": " +
               time_verdict(ratio, *target.times_floor) + ")";
      }
      std::printf("%s |\n", row.c_str());
    }
  }
}

std::vector<Program> parse(int argc, char** argv, Settings& settings) {
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && (arg == "--rounds" || arg == "--starts" || arg == "--seconds")) {
      const double value = std::stod(argv[++i]);
      if (arg == "--rounds") {
        settings.rounds = std::max(1, static_cast<int>(value));
      } else if (arg == "--starts") {
        settings.starts = std::max(1, static_cast<int>(value));
      } else {
        settings.seconds = std::max(0.1, value);
      }
    } else if (const size_t equals = arg.find('='); equals != std::string::npos) {
      char* path = realpath(arg.substr(equals + 1).c_str(), nullptr);
      if (path == nullptr) {
        throw std::runtime_error("no program at " + arg.substr(equals + 1));
      }
      programs.push_back({arg.substr(0, equals), {path}});
      free(path);
    } else {
      throw std::runtime_error("unknown argument: " + arg);
    }
  }
  if (programs.empty()) {
    throw std::runtime_error(
        "usage: startup_bench [--rounds N] [--starts N] [--seconds S] "
        "FLOOR=PATH NAME=PATH...");
  }
  for (const char* echo : {"/bin/echo", "/usr/bin/echo"}) {
    if (access(echo, X_OK) == 0) {
      programs.push_back({"/bin/echo", {echo, "hi this is client"}});
      break;
    }
  }
  if (access("/bin/sh", X_OK) == 0) {
    programs.push_back({"sh -c 'echo ...'", {"/bin/sh", "-c", "echo hi this is client"}});
  }
  return programs;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings settings;
    const std::vector<Program> programs = parse(argc, argv, settings);
    std::vector<Figures> figures(programs.size());
    for (size_t i = 0; i < programs.size(); ++i) {
      trace_runs(programs[i], figures[i]);
      figures[i].instructions = count_instructions(programs[i]);
    }
    measure_start_time(programs, settings, figures);
    measure_throughput(programs, settings, figures);
    print_tables(programs, figures, settings);
    print_targets(programs, figures);
  } catch (const std::exception& error) {
    static_cast<void>(std::fprintf(stderr, "startup_bench: %s\n", error.what()));
    return 1;
  }
}
