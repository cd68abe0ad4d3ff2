// The floor: the least a program can do to print the line. It has no C library and no start-up
// code, only the two system calls, so it shows what the kernel itself costs per start.
namespace {

constexpr char kLine[] = "hi this is client\n";
constexpr long kWrite = 1;
constexpr long kExitGroup = 231;

}  // namespace

extern "C" [[noreturn]] void _start() {  // NOLINT(bugprone-reserved-identifier): the entry point
  long result = 0;                       // NOLINT(misc-const-correctness): written by the asm
  asm volatile("syscall"
               : "=a"(result)
               : "0"(kWrite), "D"(1), "S"(kLine), "d"(sizeof kLine - 1)
               : "rcx", "r11", "memory");
  asm volatile("syscall" : : "a"(kExitGroup), "D"(0) : "rcx", "r11", "memory");
  __builtin_unreachable();
}
