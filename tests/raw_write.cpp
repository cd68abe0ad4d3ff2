// Writes the line with a raw system call and exits 0 when rdx is as it was before the call, as a
// real kernel leaves it, or 1 when not. The tracer's shortened writes must not tell on themselves.
int main() {
  static const char line[] = "hi this is client\n";
  long result = 1;  // write
  unsigned long count = sizeof line - 1;
  asm volatile("syscall" : "+a"(result), "+d"(count) : "D"(1L), "S"(line) : "rcx", "r11", "memory");
  return count == sizeof line - 1 ? 0 : 1;
}
