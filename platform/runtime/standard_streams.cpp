/*
 * Keeps the two standard streams as ordinary text files bound to handles 0 and 1.
 * OpenStandardStreams must run before any write, since writing checks the stream's mode; the write
 * helpers flush each time, and CloseStandardStreams sends what is left and detaches both.
 */
#include "platform/runtime/standard_streams.h"

#include "platform/runtime/file_ops.h"

namespace {

// Function-local so that they exist before any other global's constructor needs them.
TextFile& InputStream() {
  static TextFile input;
  return input;
}

TextFile& OutputStream() {
  static TextFile output;
  return output;
}

void OpenOnHandle(TextFile& f, int fd, FileMode mode) {
  f.name.clear();
  f.assigned = true;
  // Opened also resets positions and counters, so nothing of an earlier run carries over.
  Opened(f, fd, mode);
}

}  // namespace

TextFile& StandardInput() { return InputStream(); }
TextFile& StandardOutput() { return OutputStream(); }

void WriteStandardOutput(std::string_view text) {
  WriteBytes(StandardOutput(), text);
  FlushBuffer(StandardOutput());
}

void WriteStandardOutputLine(std::string_view text) {
  WriteBytes(StandardOutput(), text);
  WriteLineEnd(StandardOutput());
  FlushBuffer(StandardOutput());
}

void OpenStandardStreams() {
  OpenOnHandle(InputStream(), 0, FileMode::Input);
  OpenOnHandle(OutputStream(), 1, FileMode::Output);
}

void CloseStandardStreams() {
  TextFile& output = OutputStream();
  if (output.mode == FileMode::Output && output.fd >= 0) {
    // The program has ended; a failure here has nowhere to be reported.
    const uint8_t* p = output.buffer.get();
    // Written directly because FlushBuffer would raise a run-time error on failure. After a short
    // write, say 4 of 10 bytes, the loop offers the other 6.
    size_t left = output.pos;
    while (left > 0) {
      ssize_t written = fileOps.write(output.fd, p, left);
      if (written <= 0) break;
      p += written;
      left -= static_cast<size_t>(written);
    }
  }
  // This marks the stream closed without closing the handle.
  ForgetHandle(output);
  ForgetHandle(InputStream());
}
