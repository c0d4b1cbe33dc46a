#pragma once
// The conversion of the old copy in blocks, on worker threads for a large file or one
// after another on the run's thread. The reader cuts the input into blocks at line ends
// (a lone LF is data; the first Ctrl-Z ends the input), each block is parsed and
// formatted into a buffer of its own by the one per-line pass, and the writer puts the
// blocks into the new copy strictly in order. What the line-by-line run carries from line
// to line is carried from block to block: a block after the first starts without knowing
// the lg, ly and cn values written last, so it formats the tracker line of its first line
// of each kind as a candidate, and the writer keeps or drops it when it joins the block.
// The bytes written are those of the line-by-line run, and so are its stops.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/runtime/text_file.h"

struct BlockLimits {
  uint64_t smallestFile;  // an old copy below this is converted line by line
  size_t blockBytes;      // input per block at most (a longer line runs on beyond)
  size_t blockLines;      // lines per block at most, which bounds the block's output
  int workers;            // worker threads; 0: one per processor the run may use, less one
  int blocksInFlight;     // blocks read and not yet written, at most; 0: four more than the workers
};

// The limits the program runs with; tests make blocks small to put their edges anywhere.
inline constexpr BlockLimits kBlockLimits{1u << 20, 256u << 10, 8192, 0, 0};
extern BlockLimits blockLimits;

// True when the old copy (open, nothing read) is large enough for blocks on the cores to
// gain and more than one processor may run the program.
bool ConvertsOnCores(TextFile& from);
// Every line's pass of the old copy into the new one and the loop's final pass, from the
// trackers and settings the run holds and leaving them as the loop leaves them: in blocks
// on the processor's cores where ConvertsOnCores, else the same blocks one after another
// on this thread (also when the threads or their memory cannot be had). An "hcd" overflow
// stops the program with 207 after the lines before it; a failing read or write stops it
// as it would stop the loop.
void ConvertLines(TextFile& from, TextFile& to);
// The stop at an "hcd" number too large: error 207, and the line that names it.
[[noreturn]] void StopAtOverflow(size_t line, std::string_view token);
