#include "tracer.h"

#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "launch.h"

namespace {

std::string read_memory(pid_t pid, unsigned long long address, size_t size) {
  std::string bytes(size, '\0');
  const iovec local{.iov_base = bytes.data(), .iov_len = size};
  // An address in the traced process, never dereferenced here.
  void* in_tracee = reinterpret_cast<void*>(address);  // NOLINT(performance-no-int-to-ptr)
  const iovec remote{.iov_base = in_tracee, .iov_len = size};
  const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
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

std::string read_path(pid_t pid, unsigned long long address) {
  const std::string path = read_memory(pid, address, 256);
  return path.substr(0, path.find('\0'));
}

// Whether the call is the kind of call the fault is for, whatever its place among the calls.
bool is_for(const Fault& fault, const Syscall& call) {
  if (fault.call == Fault::Call::kWrite) {
    return call.number == SYS_write && call.args[0] == static_cast<unsigned long long>(fault.fd);
  }
  const std::optional<pollfd> asked = polled_alone(call);
  return asked && asked->fd == fault.fd && (asked->events & POLLOUT) != 0;
}

}  // namespace

std::optional<pollfd> polled_alone(const Syscall& call) {
  pollfd asked{};
  if ((call.number != SYS_poll && call.number != SYS_ppoll) || call.args[1] != 1 ||
      call.memory.size() != sizeof asked) {
    return std::nullopt;
  }
  std::memcpy(&asked, call.memory.data(), sizeof asked);
  return asked;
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
  bool inside_call = false;
  const Fault* failing = nullptr;
  // A real kernel leaves rdx as it was: the byte count a shortened call was made with comes back.
  bool shortened = false;
  unsigned long long original_rdx = 0;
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
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (inside_call) {
      inside_call = false;
      if (failing != nullptr) {
        regs.rax = static_cast<unsigned long long>(-failing->value);
        // The kernel sends SIGPIPE with every EPIPE. It is delivered, held while blocked or
        // dropped while ignored, as the program's disposition and mask say.
        if (failing->value == EPIPE) {
          kill(pid, SIGPIPE);
        }
        failing = nullptr;
      }
      if (shortened) {
        regs.rdx = original_rdx;
        shortened = false;
      }
      ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
      result.calls.back().result = static_cast<long>(regs.rax);
      continue;
    }

    inside_call = true;
    if (result.calls.size() == call_limit) {
      kill(pid, SIGKILL);
      result.status = wait_for(pid);
      result.runaway = true;
      return result;
    }
    Syscall& call = result.calls.emplace_back();
    call.number = static_cast<long>(regs.orig_rax);
    call.args = {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9};
    if (call.number == SYS_write) {
      call.memory = read_memory(pid, regs.rsi, regs.rdx);
    } else if (call.number == SYS_poll || call.number == SYS_ppoll) {
      call.memory = read_memory(pid, regs.rdi, regs.rsi * sizeof(pollfd));
    } else if (call.number == SYS_openat || call.number == SYS_open) {
      call.memory = read_path(pid, call.number == SYS_openat ? regs.rsi : regs.rdi);
    }
    if (call.number == SYS_exit_group) {
      result.peak_rss_kib = read_peak_rss_kib(pid);
      result.mapped_files = read_mapped_files(pid);
    }
    for (const Fault& fault : faults) {
      if (!is_for(fault, call) || ++seen[&fault] != fault.occurrence) {
        continue;
      }
      if (fault.kind == Fault::Kind::kFail) {
        regs.orig_rax = static_cast<unsigned long long>(-1);  // the kernel skips the call
        failing = &fault;
      } else {
        shortened = true;
        original_rdx = regs.rdx;
        regs.rdx = static_cast<unsigned long long>(fault.value);
      }
      ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    }
  }
}
