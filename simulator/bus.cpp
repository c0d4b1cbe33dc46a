// The bus: memory, vectors, ports, the service dispatch, the clock and the delivery of
// interrupts. What each family adds is registered on it by the family's BIOS.
#include "simulator/bus.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {

uint64_t MonotonicMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A few code bytes before the first IRET, so that a search from F000:0001 has to look.
constexpr uint8_t kRomStart[] = {0xEA, 0x5B, 0xE0, kIretOpcode};
static_assert(sizeof(kRomStart) == kRomFirstIret + 1, "the IRET ends the start bytes");

constexpr size_t kMaxHandlers = 0x8000;
constexpr uint32_t kPortCount = 0x10000;

uint16_t BiosEntry(uint8_t number) { return static_cast<uint16_t>(kBiosEntryOffset + number); }

}  // namespace

Bus::Bus(const MachineConfig& config)
    : config_(config), memory_(static_cast<uint8_t*>(std::calloc(kMemorySize, 1))),
      ports_(static_cast<uint8_t*>(std::calloc(kPortCount, 1))) {
  if (!memory_ || !ports_) throw std::bad_alloc();
  for (uint16_t i = 0; i < sizeof(kRomStart); ++i) WriteByte(kRomSegment, i, kRomStart[i]);
  // Every vector starts at an IRET of its own, which is how the machine knows its BIOS.
  for (uint16_t n = 0; n < kVectorCount; ++n) {
    uint8_t number = static_cast<uint8_t>(n);
    WriteByte(kRomSegment, BiosEntry(number), kIretOpcode);
    WriteWord(kVectorSegment, VectorOffset(number), BiosEntry(number));
    WriteWord(kVectorSegment, static_cast<uint16_t>(VectorOffset(number) + 2), kRomSegment);
  }
  if (config_.realClock) realStart_ = MonotonicMicros();
}

void Bus::SetScreenSize(uint16_t columns, uint16_t rows) {
  columns_ = columns;
  screenRows_ = rows;
  damage_.Reset(columns_, screenRows_);
}

void Bus::WatchScreenPlanes(uint16_t firstSegment, uint16_t secondSegment, uint32_t planeBytes) {
  planesWatched_ = true;
  planeBase_ = {Linear(firstSegment, 0), Linear(secondSegment, 0)};
  planeBytes_ = planeBytes;
}

void Bus::SetService(uint8_t number, Service service, bool runsAsCode) {
  services_[number] = std::move(service);
  runsAsCode_[number] = runsAsCode;
}

// --- memory -------------------------------------------------------------------------

uint8_t Bus::PeekByte(uint16_t segment, uint16_t offset) {
  StartService();
  return ReadByte(segment, offset);
}

uint16_t Bus::PeekWord(uint16_t segment, uint16_t offset) {
  StartService();
  return ReadWord(segment, offset);
}

void Bus::PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  StartService();
  WriteByte(segment, offset, value);
  if (MarkWritten(Linear(segment, offset))) Notify(&MachineObserver::ScreenChanged);
}

void Bus::PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  StartService();
  WriteWord(segment, offset, value);
  if (planesWatched_) MarkWordWritten(segment, offset);
}

// One service for the whole block: the clock steps once and the host hears of it once.
void Bus::MoveMemoryWords(FarPtr source, FarPtr destination, uint16_t words) {
  StartService();
  bool screen = false;
  // A destination that does not wrap in its segment is marked as one range, after the move.
  const uint32_t bytes = 2 * uint32_t{words};
  const bool markEach = planesWatched_ && destination.offset + bytes > 0x10000;
  auto move = [&](uint16_t i) {
    const uint16_t at = static_cast<uint16_t>(2 * i);
    const uint16_t to = static_cast<uint16_t>(destination.offset + at);
    WriteWord(destination.segment, to, ReadWord(source.segment, static_cast<uint16_t>(source.offset + at)));
    if (markEach) {
      screen |= MarkWritten(Linear(destination.segment, to));
      screen |= MarkWritten(Linear(destination.segment, static_cast<uint16_t>(to + 1)));
    }
  };
  if (source.segment == destination.segment && source.offset <= destination.offset) {
    for (uint16_t i = words; i > 0; --i) move(static_cast<uint16_t>(i - 1));
  } else {
    for (uint16_t i = 0; i < words; ++i) move(i);
  }
  if (planesWatched_ && !markEach) screen = MarkRangeWritten(Linear(destination.segment, destination.offset), bytes);
  if (screen) Notify(&MachineObserver::ScreenChanged);
}

void Bus::MarkWordWritten(uint16_t segment, uint16_t offset) {
  bool low = MarkWritten(Linear(segment, offset));
  bool high = MarkWritten(Linear(segment, static_cast<uint16_t>(offset + 1)));
  if (low || high) Notify(&MachineObserver::ScreenChanged);
}

bool Bus::MarkWritten(uint32_t linear) { return MarkRangeWritten(linear, 1); }

// Only the watched planes are the screen itself; everything else is plain memory.
bool Bus::MarkRangeWritten(uint32_t linear, uint32_t bytes) {
  if (!planesWatched_ || bytes == 0) return false;
  bool screen = false;
  for (uint32_t base : planeBase_) {
    const uint32_t from = std::max(linear, base), to = std::min(linear + bytes, base + planeBytes_);
    if (from >= to) continue;
    const uint32_t firstCell = (from - base) / 2, lastCell = (to - 1 - base) / 2;
    damage_.MarkCells(firstCell, lastCell - firstCell + 1);
    screen = true;
  }
  return screen;
}

// --- vectors and handlers -------------------------------------------------------------

FarPtr Bus::GetIntVec(uint8_t number) {
  StartService();
  return Vector(number);
}

void Bus::SetIntVec(uint8_t number, FarPtr handler) {
  StartService();
  WriteWord(kVectorSegment, VectorOffset(number), handler.offset);
  WriteWord(kVectorSegment, static_cast<uint16_t>(VectorOffset(number) + 2), handler.segment);
}

FarPtr Bus::HandlerAddress(InterruptHandler handler) {
  StartService();
  auto found = std::find(handlers_.begin(), handlers_.end(), handler);
  if (found == handlers_.end()) {
    if (handler == nullptr || handlers_.size() >= kMaxHandlers) return {kRomSegment, kRomFirstIret};
    WriteByte(kHandlerSegment, static_cast<uint16_t>(handlers_.size()), kIretOpcode);
    found = handlers_.insert(handlers_.end(), handler);
  }
  return {kHandlerSegment, static_cast<uint16_t>(found - handlers_.begin())};
}

void Bus::CallInterruptCode(FarPtr code) {
  StartService();
  RunHandlerAt(code);
}

void Bus::RunHandlerAt(FarPtr code) {
  uint32_t linear = Linear(code.segment, code.offset);
  const uint32_t entries = Linear(kRomSegment, BiosEntry(0));
  if (linear - entries < kVectorCount && runsAsCode_[linear - entries]) {
    Registers unused;
    services_[linear - entries](unused);
    return;
  }
  uint32_t base = Linear(kHandlerSegment, 0);
  if (linear < base || linear - base >= handlers_.size()) return;
  bool outer = inHandler_;
  inHandler_ = true;
  handlers_[linear - base]();
  inHandler_ = outer;
  WakeDelivery();
}

void Bus::Intr(uint8_t number, Registers& regs) {
  StartService();
  if (config_.keepLogs) return LoggedIntr(number, regs);
  Dispatch(number, regs);
}

// Logged before it runs, so calls made from inside it follow it in the log.
void Bus::LoggedIntr(uint8_t number, Registers& regs) {
  size_t logged = intrLog_.size();
  intrLog_.push_back({number, regs, {}});
  Dispatch(number, regs);
  intrLog_[logged].out = regs;
}

// A vector at its BIOS entry runs the service registered for it, or is an IRET.
void Bus::Dispatch(uint8_t number, Registers& regs) {
  FarPtr vector = Vector(number);
  if (Linear(vector.segment, vector.offset) != Linear(kRomSegment, BiosEntry(number)))
    return RunHandlerAt(vector);
  if (services_[number]) services_[number](regs);
}

void Bus::AskHostForKeys() {
  if (!observer_) return;
  observer_->KeyPoll();
  if (interruptsEnabled_ && !inHandler_) source_->DeliverKeyEvents();
}

void Bus::DisableInterrupts() {
  StartService();
  interruptsEnabled_ = false;
  WakeDelivery();
}

void Bus::EnableInterrupts() {
  interruptsEnabled_ = true;
  WakeDelivery();
  const uint64_t before = interruptsRun_;
  StartService();  // what fell due meanwhile comes now
  // A timed wait loops here: the host may idle only when nothing came, or the wait would
  // see the tick just delivered only after idling on to the next one.
  if (interruptsRun_ == before) Notify(&MachineObserver::InterruptsOpened);
}

// --- clock ----------------------------------------------------------------------------

uint64_t Bus::NowMicros() const {
  if (config_.realClock) return MonotonicMicros() - realStart_ + virtualMicros_;
  return virtualMicros_;
}

void Bus::AdvanceMicros(uint64_t micros) { virtualMicros_ += micros; }

// Never more than has passed: the clock may not run backwards past its start.
void Bus::SkipClock(uint64_t micros) {
  if (!config_.realClock) return;
  realStart_ += std::min(micros, MonotonicMicros() - realStart_);
}

// Interrupts due by now, in order; none while a handler runs or interrupts are off.
void Bus::DeliverDueEvents() {
  if (interruptsEnabled_ && !inHandler_) source_->DeliverDue(NowMicros());
  if (config_.realClock) return;  // a real clock looks at every call anyway
  // Quiet until the next timer only with nothing else waiting; otherwise look every call.
  const bool quiet = interruptsEnabled_ && !inHandler_ && !source_->KeyEventWaiting();
  quietUntil_ = quiet ? source_->NextTimerDue() : 0;
}

// --- ports ----------------------------------------------------------------------------

uint8_t Bus::PortIn(uint16_t port) {
  StartService();
  return ports_[port];
}

void Bus::PortOut(uint16_t port, uint8_t value) {
  StartService();
  if (config_.keepLogs) portLog_.push_back({port, value});
  if (portWriter_ && portWriter_(port, value)) return;
  ports_[port] = value;
}

void Bus::ClearLogs() {
  intrLog_.clear();
  portLog_.clear();
}
