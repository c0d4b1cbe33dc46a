#pragma once
// The conversion of a large old copy in blocks on worker threads. The reader cuts the
// input into blocks at line ends (a lone LF is data; the first Ctrl-Z ends the input), the
// workers parse and format each block into a buffer of its own, and the writer puts the
// blocks into the new copy strictly in order. What the line-by-line run carries from line
// to line is carried from block to block: a block after the first starts without knowing
// the lg, ly and cn values written last, so it formats the tracker line of its first line
// of each kind as a candidate, and the writer keeps or drops it when it joins the block.
// The bytes written are those of the line-by-line run, and so are its stops.
#include <cstddef>
#include <cstdint>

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

// True when the old copy (open, nothing read) is large enough for blocks to gain and more
// than one processor may run the program.
bool ConvertsInBlocks(TextFile& from);
// Every line's pass of the old copy into the new one, as the line-by-line loop does them,
// from the trackers and settings the run holds and leaving them as that loop would. An
// "hcd" overflow stops the program with 207 after the lines before it; a failing read or
// write stops it as it would stop the loop. False, with nothing read or written, when
// the threads or the blocks' memory cannot be had: the loop then does it all.
bool ConvertInBlocks(TextFile& from, TextFile& to);
