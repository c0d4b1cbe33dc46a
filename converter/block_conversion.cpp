#include "converter/block_conversion.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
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
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/program.h"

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

  Candidate candidates[3];
  int candidateCount = 0;
  bool trackerKnown[3] = {};  // at the end: the state below is the block's own
  Tracker endTrackers[3] = {};
  bool overflow = false;  // stopped at an "hcd" overflow, after the lines before it
  bool done = false;      // guarded by the pool's mutex
};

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

// Parses and formats every line of the block: the loop's passes on a state of its own.
void ConvertBlock(Block& b) {
  SettingsStore store = b.startKnown ? b.start : SettingsStore();
  Tracker trackers[3];
  bool known[3];
  for (int t = 0; t < 3; ++t) {
    trackers[t] = b.startTrackers[t];
    known[t] = b.startKnown;
  }
  const uint8_t* p = b.input.get();
  const uint8_t* const end = p + b.inputLength;
  uint8_t* out = b.output.get();
  while (p < end) {
    const uint8_t* stop = FindLineStop(p, end);  // a CR, or the input's end: no Ctrl-Z is left
    const size_t length = std::min<size_t>(static_cast<size_t>(stop - p), Str255::kCapacity);
    LineParse parse{{p, length}, &store};
    CommandCode code = RecogniseLine(parse);
    if (parse.overflow) {
      b.overflow = true;
      break;
    }
    ConvertTextArgument(code, store);
    for (int t = 0; t < 3; ++t) out = TrackInBlock(b, t, known[t], trackers[t], code, store, out);
    out += FormatCommandLine(code, store, out);
    p = stop;
    if (p < end) {  // the CR, and one LF right after it
      ++p;
      if (p < end && *p == kLineFeed) ++p;
    }
  }
  b.outputLength = static_cast<size_t>(out - b.output.get());
  for (int t = 0; t < 3; ++t) {
    b.trackerKnown[t] = known[t];
    b.endTrackers[t] = trackers[t];
  }
}

// Where the reader cuts: the first Ctrl-Z (the input ends there), else after the last CR
// that keeps the block within maxLines lines; 0 when [0, n) holds neither. Reads up to 15
// bytes past n.
struct Cut {
  size_t length = 0;
  bool atCtrlZ = false;
};

Cut FindCut(const uint8_t* bytes, size_t n, size_t maxLines) {
  Cut cut;
  size_t lines = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i ctrlZ = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (size_t at = 0; at < n; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    unsigned zs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ctrlZ)));
    if (n - at < 16) {
      const unsigned inside = (1u << (n - at)) - 1;
      crs &= inside;
      zs &= inside;
    }
    if (zs != 0) crs &= (1u << __builtin_ctz(zs)) - 1;  // no line end counts past the Ctrl-Z
    while (crs != 0) {
      if (lines == maxLines) return cut;
      cut.length = at + static_cast<size_t>(__builtin_ctz(crs)) + 1;
      ++lines;
      crs &= crs - 1;
    }
    if (zs != 0) return {at + static_cast<size_t>(__builtin_ctz(zs)), true};
  }
#else
  for (size_t at = 0; at < n; ++at) {
    if (bytes[at] == kCtrlZ) return {at, true};
    if (bytes[at] != kCarriageReturn) continue;
    if (lines == maxLines) return cut;
    cut.length = at + 1;
    ++lines;
  }
#endif
  return cut;
}

// Cuts the old copy into blocks: each ends after a CR (and its LF when that is read
// already), or where the input ends. What follows the cut is carried into the next.
class BlockReader {
 public:
  explicit BlockReader(TextFile& from) : from_(from) {}

  bool Ended() const { return ended_; }

  // Fills b with the next block; an empty block when the input has ended.
  void Fill(Block& b, const Block* previous) {
    uint8_t* buffer = b.input.get();
    size_t n = 0;
    if (carryLength_ > 0) {
      std::memmove(buffer, previous->input.get() + carryFrom_, carryLength_);
      n = carryLength_;
      carryLength_ = 0;
    }
    for (;;) {
      while (n < b.inputCapacity && !sawEnd_) n += ReadMore(buffer + n, b.inputCapacity - n);
      const Cut cut = FindCut(buffer, n, blockLimits.blockLines);
      if (cut.atCtrlZ) {
        Finish(b, cut.length);
        return;
      }
      if (cut.length > 0) {
        size_t length = cut.length;
        if (length < n && buffer[length] == kLineFeed) ++length;
        skipLineFeed_ = length == n && !sawEnd_;  // the CR's LF, if any, is not read yet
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
      // rest is read over up to its CR (a Ctrl-Z in it still ends the input).
      n = Str255::kCapacity;
    }
  }

 private:
  size_t ReadMore(uint8_t* into, size_t room) {
    size_t got = ReadBytes(from_, into, room);
    if (got == 0) {
      sawEnd_ = true;
      return 0;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (into[0] == kLineFeed) std::memmove(into, into + 1, --got);
    }
    return got;
  }

  void Finish(Block& b, size_t length) {
    b.inputLength = length;
    ended_ = true;
  }

  TextFile& from_;
  size_t carryFrom_ = 0;
  size_t carryLength_ = 0;
  bool skipLineFeed_ = false;
  bool sawEnd_ = false;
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

// The workers. Its end stops them and waits for them, also when a stop of the program
// unwinds through it; a block being converted is finished first.
class WorkerPool {
 public:
  explicit WorkerPool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(Block* b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      b->done = false;
      queue_.push_back(b);
    }
    queued_.notify_one();
  }

  void WaitFor(const Block* b) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [b] { return b->done; });
  }

 private:
  void Work() {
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
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Block*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The writer's side: the blocks joined in order, the tracker state carried across.
class BlockJoiner {
 public:
  BlockJoiner(TextFile& to, const Tracker start[3]) : to_(to) { std::copy(start, start + 3, trackers_); }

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
  }

  const Tracker& operator[](int t) const { return trackers_[t]; }

 private:
  TextFile& to_;
  Tracker trackers_[3];
};

int16_t* const kRunTrackers[3] = {&lastWrittenLg, &lastWrittenLy, &lastWrittenCn};

}  // namespace

bool ConvertsInBlocks(TextFile& from) {
  if (from.mode != FileMode::Input || from.pos != from.limit) return false;
  struct stat status;
  if (::fstat(from.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (static_cast<uint64_t>(status.st_size) < blockLimits.smallestFile) return false;
  return blockLimits.workers > 0 || ProcessorsAvailable() > 1;
}

void ConvertInBlocks(TextFile& from, TextFile& to) {
  const int workers = WorkerCount();
  const size_t inFlight = static_cast<size_t>(blockLimits.blocksInFlight > 0 ? blockLimits.blocksInFlight : 2 * workers);
  Tracker start[3];
  for (int t = 0; t < 3; ++t) start[t] = {*kRunTrackers[t], settings.*kTrackedFields[t]};

  std::vector<std::unique_ptr<Block>> blocks;  // every block made, reused once written
  std::vector<Block*> free;
  std::deque<Block*> pending;  // read, in input order
  BlockReader reader(from);
  BlockJoiner joiner(to, start);
  const Block* previous = nullptr;
  bool first = true;
  {
    WorkerPool pool(workers);
    for (;;) {
      while (pending.size() < inFlight && !reader.Ended()) {
        if (free.empty()) {
          blocks.push_back(std::make_unique<Block>());
          Block& made = *blocks.back();
          made.inputCapacity = std::max<size_t>(blockLimits.blockBytes, Str255::kCapacity + 1);
          made.input.reset(new uint8_t[made.inputCapacity + TextFile::kBufferSlack]());
          made.output.reset(new uint8_t[OutputCapacity()]);
          free.push_back(&made);
        }
        Block* b = free.back();
        free.pop_back();
        reader.Fill(*b, previous);
        if (b->inputLength == 0) {
          free.push_back(b);
          break;
        }
        b->startKnown = first;
        if (first) {
          b->start = settings;
          std::copy(start, start + 3, b->startTrackers);
        }
        b->candidateCount = 0;
        b->overflow = false;
        first = false;
        previous = b;
        pool.Submit(b);
        pending.push_back(b);
      }
      if (pending.empty()) break;
      Block* b = pending.front();
      pending.pop_front();
      pool.WaitFor(b);
      joiner.Join(*b);
      if (b->overflow) RunError(kErrorInvalidFloat, kSiteRealToInteger);
      free.push_back(b);  // taken again, its carry moves to its own start
    }
  }
  for (int t = 0; t < 3; ++t) {
    *kRunTrackers[t] = joiner[t].lastWritten;
    settings.*kTrackedFields[t] = joiner[t].value;
  }
}
