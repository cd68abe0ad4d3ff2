// Small stand-ins for kelvoc that show what the tracer does; the first argument picks one.
//   count-kept          writes the line with the system call instruction and exits 0 when the
//                       registers are as the architecture's kernel leaves them (the byte count's
//                       register kept, where it promises that), or 1 when not
//   unblock-on-failure  writes the line; when that fails, unblocks every signal and exits 0, so
//                       that only a SIGPIPE queued with the failure ends it by a signal
//   write-forever       writes the line again and again and never stops by itself
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "tracee.h"

namespace {

constexpr char kLine[] = "hi this is client\n";
constexpr size_t kLength = sizeof kLine - 1;

int unblock_on_failure() {
  if (write(1, kLine, kLength) < 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  return 0;
}

[[noreturn]] void write_forever() {
  for (;;) {
    static_cast<void>(write(1, kLine, kLength));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "count-kept") == 0) {
    return tracee::write_keeps_count(kLine, kLength) ? 0 : 1;
  }
  if (std::strcmp(mode, "unblock-on-failure") == 0) {
    return unblock_on_failure();
  }
  if (std::strcmp(mode, "write-forever") == 0) {
    write_forever();
  }
  return 2;
}
