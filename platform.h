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

// A write past the file-size limit then fails with EFBIG, like any other failed write, instead of
// killing the process by SIGXFSZ.
void make_file_size_limit_an_ordinary_failure();

// Puts the null device on each of descriptors 0, 1 and 2 that is closed, so that the greeting
// always has a standard output to go to and nothing of ours can take a standard stream's number.
void open_closed_standard_streams();

// Writes all of `data`, going on after a partial write, after a signal interrupted the write, and,
// on a non-blocking descriptor that is full, once it can take more. Stops at the first other
// error. A write to a pipe or socket with no reader ends the process by SIGPIPE, whatever SIGPIPE's
// inherited disposition or mask; where even that cannot end it (the first process of a PID
// namespace may not be killed by its own signals), it exits with status 141, as a shell reports a
// death by SIGPIPE. Never returns after a broken pipe.
[[nodiscard]] WriteResult write_all(OutputStream out, const char* data, size_t size);

// A string literal as a template argument, so that a whole line can be put together at compile
// time.
template <size_t Size>
struct Text {
  consteval Text(const char (&literal)[Size]) {
    for (size_t i = 0; i < Size; ++i) {
      chars[i] = literal[i];
    }
  }
  char chars[Size]{};
};

// The bytes of a line of operands of these sizes, each size counting the literal's terminating
// zero.
template <size_t... Sizes>
struct FormedLine {
  char chars[(Sizes + ...)];
};

// The operands, one space between them and a line feed after the last. Where each literal has its
// terminating zero, the line has the space or the line feed that follows the operand.
template <size_t... Sizes>
consteval FormedLine<Sizes...> form_line(const Text<Sizes>&... operands) {
  FormedLine<Sizes...> line{};
  size_t length = 0;
  auto put = [&](const auto& text) {
    for (size_t i = 0; i + 1 < sizeof text.chars; ++i) {
      line.chars[length++] = text.chars[i];
    }
    line.chars[length++] = ' ';
  };
  (put(operands), ...);
  line.chars[length - 1] = '\n';
  return line;
}

// Writes the operands as one line, formed when the program is compiled and handed to the stream in
// a single write.
//
// The line is only handed to write, never copied, so it needs none of the 16-byte alignment that
// GCC gives an aggregate of its size on some architectures for speed (up to 15 bytes of padding
// before it); 2 is the most that an architecture needs of data it addresses relative to the
// program counter.
template <Text... operands>
[[nodiscard]] WriteResult print_line(OutputStream out) {
  alignas(2) static constexpr auto line = form_line(operands...);
  return write_all(out, line.chars, sizeof line.chars);
}
