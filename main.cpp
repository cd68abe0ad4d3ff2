#include "platform.h"

int main() {
  open_standard_streams();
  // Failures are not reported: kelvoc has no channel for them and ends with status 0 either way.
  // The one exception, a broken pipe, ends the process by SIGPIPE inside the write.
  static_cast<void>(print_line(standard_output, "hi this is client"));
}
