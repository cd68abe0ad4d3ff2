#include "platform.h"

int main() {
  make_file_size_limit_an_ordinary_failure();
  open_closed_standard_streams();
  // Whether or not the line went out, kelvoc says nothing and ends with status 0: callers rely on
  // that status. The one exception, a broken pipe, ends the process inside the write.
  static_cast<void>(print_line<"hi this is client">(standard_output));
}
