/*
 * Writes terminal output to a file as timed JSON lines. Open makes the file and resets the state,
 * Begin puts down the header, and Output turns each piece of bytes into an event line, holding
 * back a split UTF-8 character in cut_ for the next call. Output before Begin is dropped. The
 * first failed write is kept in error_, silences later writes and is what Close returns.
 */
#include "platform/host/session_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// JSON's string escapes: the quote, the backslash and every control character.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control test below.
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// How many bytes at the end of text start a UTF-8 character that is not complete.
size_t CutCharacter(std::string_view text) {
  // Three bytes back is enough, since the longest character has four. For E2 82 the lead is found
  // at back 2 and wants 3 bytes, so 2 are cut.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string AsciicastHeader(int width, int height) {
  return "{\"version\": 2, \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) + "}\n";
}

std::string AsciicastEvent(uint64_t micros, std::string_view data) {
  char time[32];
  // The zero padding keeps the fraction right: 1050000 gives 1.050000.
  std::snprintf(time, sizeof time, "%llu.%06llu", static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros % 1000000));
  std::string line = "[";
  line += time;
  line += ", \"o\", ";
  AppendJsonString(line, data);
  line += "]\n";
  return line;
}

SessionRecording::~SessionRecording() { Close(); }

int SessionRecording::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  error_ = 0;
  begun_ = false;
  cut_.clear();
  return fd_ < 0 ? errno : 0;
}

void SessionRecording::Begin(int width, int height) {
  if (fd_ < 0 || begun_) return;
  begun_ = true;
  Write(AsciicastHeader(width, height));
}

void SessionRecording::Output(uint64_t micros, std::string_view bytes) {
  if (fd_ < 0 || !begun_ || bytes.empty()) return;
  // Held bytes go out under the time of the call that completes them.
  std::string data = cut_;
  data += bytes;
  const size_t cut = CutCharacter(data);
  cut_ = data.substr(data.size() - cut);
  data.resize(data.size() - cut);
  if (!data.empty()) Write(AsciicastEvent(micros, data));
}

void SessionRecording::Write(const std::string& text) {
  if (error_ != 0) return;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing without an error counts as a full disk, or the loop could go on
      // forever.
      error_ = written < 0 ? errno : ENOSPC;
      return;
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

int SessionRecording::Close() {
  if (fd_ < 0) return error_;
  if (::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
  fd_ = -1;
  return error_;
}
