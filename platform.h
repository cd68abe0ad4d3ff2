// The few operating-system services kelvoc stands on: its standard streams, a byte stream that
// delivers a whole buffer or says why it could not, and a line writer on top of it.
#pragma once

#include <stddef.h>

// A byte stream with no buffer of its own: every write goes straight to the descriptor.
struct OutputStream {
  int fd;
};

inline constexpr OutputStream standard_output{1};

struct WriteResult {
  size_t bytes;  // how many bytes the stream took
  int error;     // errno of the write that stopped short; 0 when every byte went out
};

// Puts the null device on each of descriptors 0, 1 and 2 that is closed, so that the greeting
// always has a standard output to go to and nothing of ours can take a standard stream's number.
void open_standard_streams();

// Writes all of `data`, going on after a partial write, after a signal interrupted the write, and,
// on a non-blocking descriptor that is full, once it can take more. Stops at the first other
// error. A write to a pipe or socket with no reader ends the process by SIGPIPE, whatever SIGPIPE's
// inherited disposition or mask.
[[nodiscard]] WriteResult write_all(OutputStream out, const char* data, size_t size);

// Writes the operands as one line, one space between them and a line feed after the last, handed to
// the stream in a single write. Only string literals are needed, so only they are taken.
template <size_t... Sizes>
[[nodiscard]] WriteResult print_line(OutputStream out, const char (&... operands)[Sizes]) {
  // Each literal's size counts its terminating zero; in the line that place holds the space or the
  // line feed that follows the operand.
  char line[(Sizes + ...)];
  size_t length = 0;
  auto put = [&](const char* text, size_t text_size) {
    for (size_t i = 0; i < text_size; ++i) {
      line[length++] = text[i];
    }
    line[length++] = ' ';
  };
  (put(operands, Sizes - 1), ...);
  line[length - 1] = '\n';
  return write_all(out, line, length);
}
