// The floor: the least a program can do to print the line. It has no C library and no start-up
// code but the architecture's entry code, kelvoc's own (arch/<name>.cpp), and makes one write
// besides the exit, so it shows what the kernel itself costs per start.
#include <asm/unistd.h>

#include "arch/arch.h"

namespace {

constexpr char kLine[] = "hi this is client\n";

}  // namespace

int main() {
  arch::syscall3(__NR_write, 1, reinterpret_cast<long>(kLine), sizeof kLine - 1);
  return 0;
}
