#pragma once
// A session as an asciicast v2 recording: a JSON header with the terminal's width and
// height, then one line [time, "o", data] per piece of output, time in seconds from the
// start. `asciinema play` and `asciinema cat` show it. The file is written as the session
// goes, so a session that dies leaves what it showed until then.
#include <cstdint>
#include <string>
#include <string_view>

class SessionRecording {
 public:
  SessionRecording() = default;
  ~SessionRecording();
  SessionRecording(const SessionRecording&) = delete;
  SessionRecording& operator=(const SessionRecording&) = delete;

  // Creates or empties the file: 0, or the errno.
  int Open(const std::string& path);
  bool open() const { return fd_ >= 0; }
  // The header, once, before any output.
  void Begin(int width, int height);
  // What the terminal was sent `micros` after the start. A UTF-8 character cut at the
  // end waits for its rest, so that every event is text.
  void Output(uint64_t micros, std::string_view bytes);
  // Closes the file: 0, or the errno of the first write (or the close) that failed.
  int Close();

 private:
  void Write(const std::string& text);

  int fd_ = -1;
  bool begun_ = false;
  int error_ = 0;
  std::string cut_;  // the start of a UTF-8 character the last output ended in
};

// The header line, and one event line, of the format.
std::string AsciicastHeader(int width, int height);
std::string AsciicastEvent(uint64_t micros, std::string_view data);
