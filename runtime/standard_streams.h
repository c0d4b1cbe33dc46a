#pragma once
// Text streams: the runtime's record of Input, Output and any stream a device serves. The
// record holds its buffer and four device functions; the runtime fills and empties the
// buffer and calls the functions, the device moves the bytes. Input and Output start on
// the DOS standard handles 0 and 1; a console can assign them its own device.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/str255.h"

enum class StreamMode : uint8_t { Closed, Input, Output, InOut };

struct TextStream;
// A device function: 0 for success, else the I/O error of the statement.
using StreamFunction = uint16_t (*)(TextStream& f);

// Room for a whole line of the console's editor: 255 bytes and CR LF.
constexpr uint16_t kStreamBufferBytes = 257;
// The buffer size a stream is assigned with: a write passes its device in such chunks.
constexpr uint16_t kStreamChunkBytes = 128;

struct TextStream {
  StreamMode mode = StreamMode::Closed;
  uint16_t bufSize = kStreamChunkBytes;
  uint16_t bufPos = 0;  // next byte to read or to write
  uint16_t bufEnd = 0;  // input: valid bytes
  uint8_t* buffer = ownBuffer;
  StreamFunction open = nullptr;
  StreamFunction inOut = nullptr;
  StreamFunction flush = nullptr;
  StreamFunction close = nullptr;
  int handle = -1;  // a stream on a DOS handle
  Str255 name;      // empty for the standard and console streams
  uint8_t ownBuffer[kStreamBufferBytes] = {};

  TextStream() = default;
  TextStream(const TextStream&) = delete;  // buffer points into the record itself
  TextStream& operator=(const TextStream&) = delete;
};
static_assert(kStreamBufferBytes >= 255 + 2, "an edited line and its CR LF fit the buffer");

TextStream& StandardInput();
TextStream& StandardOutput();

// Puts the stream on a DOS handle (0, 1) and marks it closed; opening does not touch the
// handle, closing leaves it open.
void AssignHandle(TextStream& f, int handle);

// Opening: a stream that is open is closed first; mode, bufPos and bufEnd are set and the
// device's open runs.
void OpenForReading(TextStream& f);
void OpenForWriting(TextStream& f);
// Output: inOut writes what the buffer holds, then close; input: close. Mode becomes closed.
void CloseStream(TextStream& f);

// The parts of a write statement. Bytes go into the buffer, which passes to inOut each
// time it is full; EndWrite ends the statement with the device's flush.
void WriteBytes(TextStream& f, const uint8_t* bytes, size_t count);
inline void WriteBytes(TextStream& f, std::string_view s) {
  WriteBytes(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
void WriteLineEnd(TextStream& f);  // CR LF
void EndWrite(TextStream& f);
// Whole write statements: the text, and the text with CR LF.
void WriteText(TextStream& f, std::string_view text);
void WriteTextLine(TextStream& f, std::string_view text);

// Read statements, ending with the device's flush. Lines follow the text-file rules: a
// line ends at CR, an LF right after it is skipped, Ctrl-Z ends the input, 255 bytes are
// kept. ReadChar takes the next byte whatever it is (a key device gives one key per byte,
// Ctrl-Z too), and Ctrl-Z when no byte is left.
void ReadLine(TextStream& f, Str255& line);
uint8_t ReadChar(TextStream& f);
// True when no byte is left or the next is Ctrl-Z; refills the buffer to find out.
bool AtEnd(TextStream& f);

// A write statement on Output: the text, and the text with CR LF.
void WriteStandardOutput(std::string_view text);
void WriteStandardOutputLine(std::string_view text);

// The runtime's start and end of Input and Output (RunProgram calls them). The start puts
// both on their handles afresh; the end closes them as a statement would, reporting nothing.
void OpenStandardStreams();
void CloseStandardStreams();
