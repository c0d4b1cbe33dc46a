#include "converter/block_conversion.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/command_reader.h"
#include "converter/conversion_run.h"
#include "converter/keywords.h"
#include "converter/line_writer.h"
#include "converter/settings_store.h"
#include "runtime/dos_errors.h"
#include "runtime/program.h"

BlockLimits blockLimits = kBlockLimits;

namespace {

// The three tracked values in the order a pass checks them.
constexpr CommandCode kTrackedCodes[3] = {CodeLg, CodeLy, CodeCn};
constexpr int16_t SettingsStore::*kTrackedFields[3] = {&SettingsStore::lgValue, &SettingsStore::lyValue,
                                                         &SettingsStore::cnValue};
static_assert(CommandTable[CodeLg].whole == kTrackedFields[0] && CommandTable[CodeLy].whole == kTrackedFields[1] &&
              CommandTable[CodeCn].whole == kTrackedFields[2]);

// A tracker line holds a keyword of two bytes, a value of 0..15 and CR LF.
constexpr size_t kMaxTrackerLineLength = 2 + 2 + 2;
// The most one pass writes: the three tracker lines and the line itself.
constexpr size_t kMaxPassLength = 3 * kMaxTrackerLineLength + kMaxCommandLineLength;

// The tracker state of the run: the value the last tracker line carried, and the value.
struct Tracker {
  int16_t lastWritten;
  int16_t value;
};

// The tracker line of a block's first line of one kind, formatted where the pass puts
// it; written only when its value differs from the one the blocks before left.
struct Candidate {
  int tracker;
  size_t offset;
  size_t length;
  int16_t value;
};

struct Block {
  size_t inputCapacity = 0;
  std::unique_ptr<uint8_t[]> input;  // the lines, then kBufferSlack readable bytes
  size_t inputLength = 0;
  std::unique_ptr<uint8_t[]> output;
  size_t outputLength = 0;

  // The first block starts from the run's own state; the others from one not known yet.
  bool startKnown = false;
  SettingsStore start;
  Tracker startTrackers[3] = {};

  bool skipLineFeed = false;  // the bytes before ended at a CR: an LF first is its own
  bool final = false;         // the input ends with this block: the loop's final pass follows its lines

  Candidate candidates[3];
  int candidateCount = 0;
  size_t lines = 0;  // lines converted
  bool trackerKnown[3] = {};  // at the end: the state below is the block's own
  Tracker endTrackers[3] = {};
  bool overflow = false;  // stopped at an "hcd" overflow, after the lines before it
  std::string overflowToken;  // the number that did not fit
  int readError = 0;      // the read after the block's lines failed: the input ends here
  int readErrno = 0;      // and why, for the report's line
  bool done = false;      // converted; guarded by the pipeline's mutex
};

int16_t* const kRunTrackers[3] = {&lastWrittenLg, &lastWrittenLy, &lastWrittenCn};

size_t OutputCapacity() { return (blockLimits.blockLines + 1) * kMaxPassLength; }

// The tracker step of one pass in a block. Before the block's first line of a kind, the
// value is the one the block started with, whatever it is, and equal to the one last
// written (a pass leaves them equal), so nothing is written for it.
uint8_t* TrackInBlock(Block& b, int t, bool& known, Tracker& tracker, CommandCode code,
                      const SettingsStore& store, uint8_t* out) {
  const int16_t value = store.*kTrackedFields[t];
  if (!known) {
    if (code != kTrackedCodes[t]) return out;
    const size_t length = FormatCommandLine(kTrackedCodes[t], store, out);
    b.candidates[b.candidateCount++] = {t, static_cast<size_t>(out - b.output.get()), length, value};
    known = true;
    tracker = {value, value};
    return out + length;
  }
  tracker.value = value;
  if (tracker.lastWritten == value) return out;
  tracker.lastWritten = value;
  return out + FormatCommandLine(kTrackedCodes[t], store, out);
}

// One pass of the loop on a block's state: the text step, the three tracker lines, then
// the line's own form (nothing for codes without one, CodeEndOfFile among them).
uint8_t* ConvertPass(Block& b, CommandCode code, SettingsStore& store, Tracker trackers[3], bool known[3],
                     uint8_t* out) {
  ConvertTextArgument(code, store);
  for (int t = 0; t < 3; ++t) out = TrackInBlock(b, t, known[t], trackers[t], code, store, out);
  return out + FormatCommandLine(code, store, out);
}

// Parses and formats every line of the block: the loop's passes on a state of its own.
void ConvertBlock(Block& b) {
  SettingsStore store = b.startKnown ? b.start : SettingsStore();
  Tracker trackers[3];
  bool known[3];
  for (int t = 0; t < 3; ++t) {
    trackers[t] = b.startTrackers[t];
    known[t] = b.startKnown;
  }
  const uint8_t* const end = b.input.get() + b.inputLength;
  const uint8_t* p = SkipCarriedLineFeed(b.input.get(), end, b.skipLineFeed);
  uint8_t* out = b.output.get();
  b.lines = 0;
  while (p < end) {
    const uint8_t* stop = FindLineStop(p, end);  // a CR, or the input's end: no Ctrl-Z is left
    LineParse parse{{p, KeptLineLength(p, static_cast<size_t>(stop - p))}, &store};
    CommandCode code = RecogniseLine(parse);
    if (parse.overflow) {
      b.overflow = true;
      b.overflowToken.assign(parse.overflowToken);
      break;
    }
    out = ConvertPass(b, code, store, trackers, known, out);
    ++b.lines;
    bool crAtEnd;  // a CR last: its LF, if any, starts the next block, which skips it
    p = NextLineStart(stop, end, crAtEnd);
  }
  if (b.final && !b.overflow) out = ConvertPass(b, CodeEndOfFile, store, trackers, known, out);
  b.outputLength = static_cast<size_t>(out - b.output.get());
  for (int t = 0; t < 3; ++t) {
    b.trackerKnown[t] = known[t];
    b.endTrackers[t] = trackers[t];
  }
}

// Where the reader cuts: the first Ctrl-Z (the input ends there), else after the last CR
// that keeps the block within maxLines lines; 0 when [0, n) holds neither.
struct Cut {
  size_t length = 0;
  bool atCtrlZ = false;
};

Cut FindCut(const uint8_t* bytes, size_t n, size_t maxLines) {
  size_t lines = 0;
  size_t at = 0;
#if defined(__SSE2__)
  // A run of 1 KiB a step: its line ends are counted with vector adds, and only the run
  // in which the limit is passed or a Ctrl-Z falls is looked at byte by byte.
  constexpr size_t kRun = 1024;
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (; at + kRun <= n; at += kRun) {
    __m128i crs = _mm_setzero_si128();  // per byte lane, at most kRun / 16 hits
    __m128i zs = _mm_setzero_si128();
    for (size_t i = 0; i < kRun; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + i));
      crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(v, cr));
      zs = _mm_or_si128(zs, _mm_cmpeq_epi8(v, ctrlZ));
    }
    if (_mm_movemask_epi8(zs) != 0) break;
    const __m128i sums = _mm_sad_epu8(crs, _mm_setzero_si128());
    const size_t count = static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    if (lines + count > maxLines) break;
    lines += count;
  }
#endif
  Cut cut;
  if (at > 0) {
    const void* lastCr = memrchr(bytes, kCarriageReturn, at);
    if (lastCr != nullptr) cut.length = static_cast<size_t>(static_cast<const uint8_t*>(lastCr) - bytes) + 1;
  }
  for (; at < n; ++at) {
    if (bytes[at] == kCtrlZ) return {at, true};
    if (bytes[at] != kCarriageReturn) continue;
    if (lines == maxLines) return cut;
    cut.length = at + 1;
    ++lines;
  }
  return cut;
}

// Cuts the old copy into blocks: each ends after a CR (and its LF when that is read
// already), or where the input ends. What follows the cut is carried into the next.
class BlockReader {
 public:
  // The old copy is read once and deleted at the end: its pages go back as it is read,
  // on this thread, rather than all at the deletion, on the run's.
  explicit BlockReader(TextFile& from) : from_(from) { HandBackReadPages(from_); }

  bool Ended() const { return ended_; }

  // Fills b with the next block; an empty block when the input has ended, and one that
  // holds no line but the error when a read fails.
  void Fill(Block& b, const Block* previous) {
    b.readError = 0;
    b.skipLineFeed = endedAtCr_;
    endedAtCr_ = false;
    uint8_t* buffer = b.input.get();
    size_t n = 0;
    if (carryLength_ > 0) {
      std::memmove(buffer, previous->input.get() + carryFrom_, carryLength_);
      n = carryLength_;
      carryLength_ = 0;
    }
    for (;;) {
      while (n < b.inputCapacity && !sawEnd_) {
        n += ReadMore(buffer + n, b.inputCapacity - n, b.readError);
        if (b.readError != 0) {
          b.readErrno = readErrno_;
          Finish(b, 0);
          return;
        }
      }
      buffer[n] = 0;  // as after a TextFile's read: the block's last line is followed by a non-number
      const Cut cut = FindCut(buffer, n, std::max<size_t>(blockLimits.blockLines, 1));
      if (cut.atCtrlZ) {
        Finish(b, cut.length);
        return;
      }
      if (cut.length > 0) {
        size_t length = cut.length;
        if (length < n && buffer[length] == kLineFeed) ++length;
        endedAtCr_ = buffer[length - 1] == kCarriageReturn;  // its LF, if any, is not read yet
        carryFrom_ = length;
        carryLength_ = n - length;
        b.inputLength = length;
        return;
      }
      if (sawEnd_) {
        Finish(b, n);
        return;
      }
      // One line longer than the whole block: only its first 255 bytes are parsed, so the
      // rest is read over up to its CR (a Ctrl-Z in it still ends the input). One byte more
      // is kept for the LF of a CR before it, which the line's cut skips.
      n = Str255::kCapacity + 1;
    }
  }

 private:
  size_t ReadMore(uint8_t* into, size_t room, int& error) {
    size_t got = ReadBytes(from_, into, room, error);
    if (error != 0) {
      readErrno_ = errno;
      return 0;
    }
    if (got == 0) sawEnd_ = true;
    return got;
  }

  void Finish(Block& b, size_t length) {
    b.inputLength = length;
    ended_ = true;
  }

  TextFile& from_;
  size_t carryFrom_ = 0;
  size_t carryLength_ = 0;
  bool endedAtCr_ = false;  // the block filled last ended at a CR
  bool sawEnd_ = false;
  int readErrno_ = 0;
  bool ended_ = false;
};

int ProcessorsAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

int WorkerCount() {
  if (blockLimits.workers > 0) return blockLimits.workers;
  return std::clamp(ProcessorsAvailable() - 1, 1, 15);
}

// The reader's side of every run: the blocks in input order, each with what the
// converting needs to know before it starts (the run's own state for the first).
class BlockSource {
 public:
  explicit BlockSource(TextFile& from) : reader_(from) {
    start_ = settings;
    for (int t = 0; t < 3; ++t) startTrackers_[t] = {*kRunTrackers[t], settings.*kTrackedFields[t]};
  }

  const Tracker* StartTrackers() const { return startTrackers_; }
  bool Ended() const { return reader_.Ended(); }

  // Fills b with the next block; false for one that holds nothing to convert, which
  // only the end of the input after a final block gives.
  bool Fill(Block& b) {
    reader_.Fill(b, previous_);
    b.startKnown = previous_ == nullptr;
    if (b.startKnown) {
      b.start = start_;
      std::copy(startTrackers_, startTrackers_ + 3, b.startTrackers);
    }
    b.final = reader_.Ended() && b.readError == 0;
    b.candidateCount = 0;
    b.overflow = false;
    b.done = false;
    previous_ = &b;
    return b.inputLength > 0 || b.readError != 0 || b.final;
  }

 private:
  BlockReader reader_;
  const Block* previous_ = nullptr;
  SettingsStore start_;  // the run's state for the first block
  Tracker startTrackers_[3];
};

// A block with its buffers, for the limits the run has, of at most `bytes` of input.
std::unique_ptr<Block> MakeBlock(size_t bytes = SIZE_MAX) {
  auto b = std::make_unique<Block>();
  b->inputCapacity = std::max<size_t>(std::min(blockLimits.blockBytes, bytes), Str255::kCapacity + 2);
  b->input.reset(new uint8_t[b->inputCapacity + TextFile::kBufferSlack]);
  std::memset(b->input.get() + b->inputCapacity, 0, TextFile::kBufferSlack);
  b->output.reset(new uint8_t[OutputCapacity()]);
  return b;
}

// The threads around the blocks: one reader cuts the input into free blocks, the workers
// convert them, and the caller takes them back in input order to write them (the new
// copy's file keeps the disk writing as it grows). The end stops every thread and waits
// for it, also when a stop of the program unwinds through it; a block being converted is
// finished first.
class BlockPipeline {
 public:
  BlockPipeline(BlockSource& source, int workers, size_t blocks) : source_(source) {
    for (size_t i = 0; i < blocks; ++i) {
      made_.push_back(MakeBlock());
      free_.push_back(made_.back().get());
    }
    try {  // the reader last: until it runs, nothing is read
      for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Convert(); });
      threads_.emplace_back([this] { Read(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~BlockPipeline() { Stop(); }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // The next block in input order once it is converted; nullptr after the last.
  Block* Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    converted_.wait(lock, [this] { return (!read_.empty() && read_.front()->done) || (read_.empty() && readEnded_); });
    if (read_.empty()) return nullptr;
    Block* b = read_.front();
    read_.pop_front();
    return b;
  }

  // A written block goes back to the reader; taken again, its carry moves to its start.
  void Recycle(Block* b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.push_back(b);
    }
    freed_.notify_one();
  }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    freed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void Read() {
    for (;;) {
      Block* b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
        if (stopping_) return;
        b = free_.back();
        free_.pop_back();
      }
      const bool queued = source_.Fill(*b);
      const bool last = source_.Ended();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued) {
          read_.push_back(b);
          queue_.push_back(b);
        } else {
          free_.push_back(b);
        }
        readEnded_ = last;
      }
      if (queued) queued_.notify_one();
      if (last) converted_.notify_one();  // the writer may wait for a block that never comes
      if (last) return;
    }
  }

  void Convert() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Block* b = queue_.front();
      queue_.pop_front();
      lock.unlock();
      ConvertBlock(*b);
      lock.lock();
      b->done = true;
      if (b == read_.front()) converted_.notify_one();  // only the oldest is waited for
    }
  }

  BlockSource& source_;
  std::vector<std::unique_ptr<Block>> made_;

  std::mutex mutex_;
  std::condition_variable queued_;     // for the workers: a block to convert, or the stop
  std::condition_variable freed_;      // for the reader: a free block, or the stop
  std::condition_variable converted_;  // for the writer: the oldest block is done, or none is left
  std::vector<Block*> free_;
  std::deque<Block*> read_;   // in input order, until taken back
  std::deque<Block*> queue_;  // not yet converted
  bool readEnded_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The writer's side: the blocks joined in order, the tracker state carried across, and
// the stop of a block that ended early, after the lines before it.
class BlockJoiner {
 public:
  BlockJoiner(TextFile& from, TextFile& to, const Tracker start[3]) : from_(from), to_(to) {
    std::copy(start, start + 3, trackers_);
  }

  void Join(const Block& b) {
    const uint8_t* out = b.output.get();
    size_t at = 0;
    for (int i = 0; i < b.candidateCount; ++i) {
      const Candidate& c = b.candidates[i];
      Tracker& tracker = trackers_[c.tracker];
      WriteBytes(to_, out + at, c.offset - at);
      if (tracker.lastWritten != c.value) WriteBytes(to_, out + c.offset, c.length);
      tracker = {c.value, c.value};
      at = c.offset + c.length;
    }
    WriteBytes(to_, out + at, b.outputLength - at);
    for (int t = 0; t < 3; ++t)
      if (b.trackerKnown[t]) trackers_[t] = b.endTrackers[t];
    lines_ += b.lines;
    if (b.overflow) StopAtOverflow(lines_ + 1, b.overflowToken);
    if (b.readError != 0) RunFileError(b.readError, kSiteRead, from_.name, b.readErrno);
  }

  // What the run holds at the end, as the loop would leave it.
  void HandBack() const {
    for (int t = 0; t < 3; ++t) {
      *kRunTrackers[t] = trackers_[t].lastWritten;
      settings.*kTrackedFields[t] = trackers_[t].value;
    }
  }

 private:
  TextFile& from_;
  TextFile& to_;
  Tracker trackers_[3];
  size_t lines_ = 0;  // lines joined
};

// A block's worth on one thread: small enough that its output is still in the cache
// when it is written. The blocks' size changes no byte written.
constexpr size_t kOneThreadBlockBytes = 64u << 10;

// A small file, or a run on one processor: the same blocks on the caller's thread, one
// at a time.
void ConvertOnThisThread(TextFile& from, TextFile& to) {
  BlockSource source(from);
  BlockJoiner joiner(from, to, source.StartTrackers());
  std::unique_ptr<Block> b = MakeBlock(kOneThreadBlockBytes);
  do {
    if (!source.Fill(*b)) break;
    ConvertBlock(*b);
    joiner.Join(*b);
  } while (!source.Ended());
  joiner.HandBack();
}

// False, with nothing read or written, when the threads or the blocks' memory cannot be had.
bool ConvertOnCores(TextFile& from, TextFile& to) {
  const int workers = WorkerCount();
  const int blocks = blockLimits.blocksInFlight > 0 ? blockLimits.blocksInFlight : workers + 4;
  BlockSource source(from);
  std::unique_ptr<BlockPipeline> pipeline;
  try {
    pipeline = std::make_unique<BlockPipeline>(source, workers, static_cast<size_t>(blocks));
  } catch (const std::system_error&) {  // no threads to be had
    return false;
  } catch (const std::bad_alloc&) {  // no room for the blocks
    return false;
  }
  BlockJoiner joiner(from, to, source.StartTrackers());
  while (Block* b = pipeline->Next()) {
    joiner.Join(*b);
    pipeline->Recycle(b);
  }
  joiner.HandBack();
  return true;
}

}  // namespace

void StopAtOverflow(size_t line, std::string_view token) {
  RunErrorSaying(kErrorInvalidFloat, kSiteRealToInteger,
                 std::string("pxgconv: ") + kCommandFileName + ": line " + std::to_string(line) + ": hcd " +
                     std::string(token) + " is too large (at most 2147483647)");
}

bool ConvertsOnCores(TextFile& from) {
  if (from.mode != FileMode::Input || from.pos != from.limit) return false;
  struct stat status;
  if (::fstat(from.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (static_cast<uint64_t>(status.st_size) < blockLimits.smallestFile) return false;
  return blockLimits.workers > 0 || ProcessorsAvailable() > 1;
}

void ConvertLines(TextFile& from, TextFile& to) {
  if (ConvertsOnCores(from) && ConvertOnCores(from, to)) return;
  ConvertOnThisThread(from, to);
}
