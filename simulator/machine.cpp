// The bus: memory, vectors, ports, the service dispatch, the clock and the delivery of
// interrupts. The devices hang off it in files of their own.
#include "simulator/machine.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "base/shift_jis.h"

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
constexpr uint16_t kVectorCount = 256;

uint16_t BiosEntry(uint8_t number) { return static_cast<uint16_t>(kBiosEntryOffset + number); }

}  // namespace

std::unique_ptr<Machine> Machine::Build(const MachineConfig& config) {
  return std::unique_ptr<Machine>(new Machine(config));
}

Machine::Machine(const MachineConfig& config)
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
  switch (config_.family) {
    case MachineFamily::IbmDosV:
      BuildIbm();
      break;
    case MachineFamily::Pc98:
      BuildPc98();
      break;
    case MachineFamily::Neither:
      // A screen that nothing reaches.
      columns_ = std::max<uint16_t>(config_.columns, 1);
      screenRows_ = std::max<uint16_t>(config_.rows, 1);
      visible_.assign(uint32_t{columns_} * screenRows_,
                      static_cast<uint16_t>(' ' | config_.startAttribute << 8));
      break;
  }
  damage_.Reset(columns_, screenRows_);
  if (IsPc98()) StartPc98Keys();
}

Machine::~Machine() {
  if (AttachedMachine() == this) AttachMachine(nullptr);
}

// --- memory -------------------------------------------------------------------------

uint8_t Machine::PeekByte(uint16_t segment, uint16_t offset) {
  StartService();
  return ReadByte(segment, offset);
}

uint16_t Machine::PeekWord(uint16_t segment, uint16_t offset) {
  StartService();
  return ReadWord(segment, offset);
}

void Machine::PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  StartService();
  WriteByte(segment, offset, value);
  if (MarkWritten(Linear(segment, offset))) Notify(&MachineObserver::ScreenChanged);
}

void Machine::PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  StartService();
  WriteWord(segment, offset, value);
  if (IsPc98()) MarkWordWritten(segment, offset);  // only the PC-98 planes are the screen
}

// One service for the whole block: the clock steps once and the host hears of it once.
void Machine::MoveMemoryWords(FarPtr source, FarPtr destination, uint16_t words) {
  StartService();
  bool screen = false;
  // A destination that does not wrap in its segment is marked as one range, after the move.
  const uint32_t bytes = 2 * uint32_t{words};
  const bool markEach = IsPc98() && destination.offset + bytes > 0x10000;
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
  if (IsPc98() && !markEach) screen = MarkRangeWritten(Linear(destination.segment, destination.offset), bytes);
  if (screen) Notify(&MachineObserver::ScreenChanged);
}

void Machine::MarkWordWritten(uint16_t segment, uint16_t offset) {
  bool low = MarkWritten(Linear(segment, offset));
  bool high = MarkWritten(Linear(segment, static_cast<uint16_t>(offset + 1)));
  if (low || high) Notify(&MachineObserver::ScreenChanged);
}

bool Machine::MarkWritten(uint32_t linear) { return MarkRangeWritten(linear, 1); }

// Only the PC-98 planes are the screen itself; everything else is plain memory.
bool Machine::MarkRangeWritten(uint32_t linear, uint32_t bytes) {
  if (!IsPc98() || bytes == 0) return false;
  constexpr uint32_t kPlaneBytes = uint32_t{kPc98Columns} * kPc98ScreenRows * 2;
  bool screen = false;
  for (uint16_t segment : {pc98TextSegment_, pc98AttrSegment_}) {
    const uint32_t base = Linear(segment, 0);
    const uint32_t from = std::max(linear, base), to = std::min(linear + bytes, base + kPlaneBytes);
    if (from >= to) continue;
    const uint32_t firstCell = (from - base) / 2, lastCell = (to - 1 - base) / 2;
    damage_.MarkCells(firstCell, lastCell - firstCell + 1);
    screen = true;
  }
  return screen;
}

// --- vectors and handlers -------------------------------------------------------------

FarPtr Machine::GetIntVec(uint8_t number) {
  StartService();
  return Vector(number);
}

void Machine::SetIntVec(uint8_t number, FarPtr handler) {
  StartService();
  WriteWord(kVectorSegment, VectorOffset(number), handler.offset);
  WriteWord(kVectorSegment, static_cast<uint16_t>(VectorOffset(number) + 2), handler.segment);
}

FarPtr Machine::HandlerAddress(InterruptHandler handler) {
  StartService();
  auto found = std::find(handlers_.begin(), handlers_.end(), handler);
  if (found == handlers_.end()) {
    if (handler == nullptr || handlers_.size() >= kMaxHandlers) return {kRomSegment, kRomFirstIret};
    WriteByte(kHandlerSegment, static_cast<uint16_t>(handlers_.size()), kIretOpcode);
    found = handlers_.insert(handlers_.end(), handler);
  }
  return {kHandlerSegment, static_cast<uint16_t>(found - handlers_.begin())};
}

void Machine::CallInterruptCode(FarPtr code) {
  StartService();
  RunHandlerAt(code);
}

// A registered program handler runs; any other code is taken as a plain IRET.
void Machine::RunHandlerAt(FarPtr code) {
  uint32_t linear = Linear(code.segment, code.offset);
  // The BIOS keyboard handler is the one ROM entry that does work when called as code:
  // a program's INT 09h hook chains to it.
  if (IsIbm() && linear == Linear(kRomSegment, BiosEntry(kIntKeyboard))) {
    ibmKeyboard_.BiosHandler();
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

void Machine::Intr(uint8_t number, Registers& regs) {
  StartService();
  if (config_.keepLogs) return LoggedIntr(number, regs);
  Dispatch(number, regs);
}

// Logged before it runs, so calls made from inside it follow it in the log.
void Machine::LoggedIntr(uint8_t number, Registers& regs) {
  size_t logged = intrLog_.size();
  intrLog_.push_back({number, regs, {}});
  Dispatch(number, regs);
  intrLog_[logged].out = regs;
}

void Machine::Dispatch(uint8_t number, Registers& regs) {
  FarPtr vector = Vector(number);
  if (Linear(vector.segment, vector.offset) == Linear(kRomSegment, BiosEntry(number)))
    BiosInterrupt(number, regs);
  else
    RunHandlerAt(vector);
}

// The machine's own services, by interrupt; each family answers only its own.
void Machine::BiosInterrupt(uint8_t number, Registers& regs) {
  switch (number) {
    case kIntKeyboard:  // IBM: a keyboard event, or a program raising one without a key
      if (IsIbm()) ibmKeyboard_.BiosHandler();
      return;
    case kIntIbmVideo:  // IBM video BIOS
      if (IsIbm()) IbmVideo(regs);
      return;
    case kIntIbmKeyboard:  // IBM keyboard BIOS
      if (IsIbm()) ibmKeyboard_.Int16(regs);
      return;
    case kIntPc98Bios:  // PC-98 keyboard, display and beeper BIOS
      if (IsPc98()) Pc98Bios(regs);
      return;
    case kIntTimer:  // PC-98: the interval timer; IBM: the user tick, an IRET
      if (IsPc98()) Pc98Timer1C(regs);
      return;
    case kIntDos:  // DOS
      Dos21(regs);
      return;
    case kIntDosIdle:  // DOS idle: the program waits for a key
      Notify(&MachineObserver::WaitingForKey);
      return;
    case kIntFastConsole: {  // DOS fast console output
      uint8_t byte = regs.al();
      console_.Write(&byte, 1);
      return;
    }
    case kIntPc98DosExt:  // PC-98 DOS: cursor and programmable keys
      if (IsPc98()) Pc98DosDC(regs);
      return;
    default:  // an IRET
      return;
  }
}

void Machine::Dos21(Registers& regs) {
  switch (regs.ah()) {
    case kDosDirectConsole:  // direct console I/O: DL = FFh polls a key, else DL goes out
      if (regs.dl() == kDosPollKey) {
        std::optional<uint8_t> key = ReadConsoleKey();
        if (!key) {
          AskHostForKeys();
          key = ReadConsoleKey();
        }
        if (!key) {
          regs.setAl(0);
          regs.flags |= kZeroFlag;
        } else {
          regs.setAl(*key);
          regs.flags &= static_cast<uint16_t>(~kZeroFlag);
        }
      } else {
        uint8_t byte = regs.dl();
        console_.Write(&byte, 1);
        regs.setAl(byte);
      }
      return;
    default:  // the program uses no other function
      return;
  }
}

void Machine::AskHostForKeys() {
  if (!observer_) return;
  observer_->KeyPoll();
  if (IsIbm() && interruptsEnabled_ && !inHandler_) DeliverKeyboardEvents();
}

// PushKey bytes first, then the keyboard: the rest of the last key, then its buffer.
std::optional<uint8_t> Machine::ReadConsoleKey() {
  if (!keys_.empty()) {
    uint8_t code = keys_.front();
    keys_.pop_front();
    return code;
  }
  if (IsIbm()) return ibmKeyboard_.ReadConsoleByte();
  if (IsPc98()) return pc98Keys_.ReadConsoleByte();
  return std::nullopt;
}

void Machine::DisableInterrupts() {
  StartService();
  interruptsEnabled_ = false;
  WakeDelivery();
}

void Machine::EnableInterrupts() {
  interruptsEnabled_ = true;
  WakeDelivery();
  const uint64_t before = interruptsRun_;
  StartService();  // what fell due meanwhile comes now
  // A timed wait loops here: the host may idle only when nothing came, or the wait would
  // see the tick just delivered only after idling on to the next one.
  if (interruptsRun_ == before) Notify(&MachineObserver::InterruptsOpened);
}

void Machine::WriteConsoleDevice(const uint8_t* bytes, size_t count) {
  StartService();
  console_.Write(bytes, count);
}

// --- clock ----------------------------------------------------------------------------

uint64_t Machine::NowMicros() const {
  if (config_.realClock) return MonotonicMicros() - realStart_ + virtualMicros_;
  return virtualMicros_;
}

void Machine::AdvanceMicros(uint64_t micros) { virtualMicros_ += micros; }

// --- for hosts ---
uint64_t Machine::NextTimerEventMicros() const { return NextTimerDue(); }

// Never more than has passed: the clock may not run backwards past its start.
void Machine::SkipClock(uint64_t micros) {
  if (!config_.realClock) return;
  realStart_ += std::min(micros, MonotonicMicros() - realStart_);
}
// --- end for hosts ---

// Interrupts due by now, in order; none while a handler runs or interrupts are off.
void Machine::DeliverDueEvents() {
  const bool open = interruptsEnabled_ && !inHandler_;
  if (open) {
    uint64_t now = NowMicros();
    if (IsIbm()) {
      DeliverIbmTicks(now);
      DeliverKeyboardEvents();
    } else if (IsPc98()) {
      DeliverPc98Interval(now);
    }
  }
  // Quiet until the next timer only with nothing else waiting; otherwise look every call.
  const bool quiet = interruptsEnabled_ && !inHandler_ && !ibmKeyboard_.EventWaiting();
  quietUntil_ = quiet ? NextTimerDue() : 0;
}

// The BIOS counts each tick in 0040:006C, then runs INT 1Ch.
void Machine::DeliverIbmTicks(uint64_t now) {
  const FarPtr high{kIbmTimerTicksRef.segment, static_cast<uint16_t>(kIbmTimerTicksRef.offset + 2)};
  while (nextIbmTick_ <= now && interruptsEnabled_) {
    nextIbmTick_ += kIbmTickMicros;
    uint32_t ticks = ReadWordAt(kIbmTimerTicksRef) | uint32_t{ReadWordAt(high)} << 16;
    ++ticks;
    WriteWordAt(kIbmTimerTicksRef, static_cast<uint16_t>(ticks));
    WriteWordAt(high, static_cast<uint16_t>(ticks >> 16));
    ++interruptsRun_;
    RunHandlerAt(Vector(kIntTimer));
  }
}

// The interval timer counts 0000:058A down every 10 ms and calls its routine at zero.
void Machine::DeliverPc98Interval(uint64_t now) {
  while (pc98Timer_.armed && pc98Timer_.next <= now && interruptsEnabled_) {
    pc98Timer_.next += kPc98IntervalMicros;
    if (ports_[kPc98IrqMask] & kPc98TimerIrqBit) continue;  // masked: the tick is lost
    uint16_t count = static_cast<uint16_t>(ReadWordAt(kPc98IntervalCountRef) - 1);
    WriteWordAt(kPc98IntervalCountRef, count);
    ++interruptsRun_;
    if (count == 0) {
      pc98Timer_.armed = false;
      RunHandlerAt(pc98Timer_.routine);
    }
  }
}

// IBM: one INT 09h per typed event, through whatever the vector holds now.
void Machine::DeliverKeyboardEvents() {
  while (interruptsEnabled_ && ibmKeyboard_.EventWaiting()) {
    ibmKeyboard_.TakeEvent();
    ++interruptsRun_;
    RunHandlerAt(Vector(kIntKeyboard));
  }
}

// --- ports ----------------------------------------------------------------------------

uint8_t Machine::PortIn(uint16_t port) {
  StartService();
  return ports_[port];
}

void Machine::PortOut(uint16_t port, uint8_t value) {
  StartService();
  if (config_.keepLogs) portLog_.push_back({port, value});
  if (IsIbm()) return IbmPortOut(port, value);
  if (IsPc98() && Pc98PortOut(port, value)) return;
  ports_[port] = value;
}

uint32_t Machine::TimerClockHz() const {
  if (IsIbm()) return kIbmTimerClockHz;
  return config_.pc98FastClock ? kPc98FastClockHz : kPc98SlowClockHz;
}

// The speaker (IBM: counter 2 gated by port 61h bits 0-1) or beeper (PC-98: counter 1).
void Machine::UpdateTone() {
  bool on;
  uint16_t divisor;
  if (IsIbm()) {
    on = (ports_[kIbmSpeakerPort] & kIbmSpeakerBits) == kIbmSpeakerBits;
    divisor = timer_.Divisor(kIbmSpeakerCounter - kIbmTimerCounter0);
  } else if (IsPc98()) {
    on = speakerOn_;
    divisor = timer_.Divisor((kPc98BeeperCounter - kPc98TimerCounter0) / 2);
  } else {
    return;
  }
  uint32_t hz = TimerClockHz() / (divisor ? divisor : 0x10000u);
  bool changed = on != toneOn_ || (on && hz != toneHz_);
  toneOn_ = on;
  toneHz_ = hz;
  if (changed && observer_) observer_->ToneChanged(on, hz);
}

// --- keys -----------------------------------------------------------------------------

void Machine::PushKey(uint8_t code) { keys_.push_back(code); }

bool Machine::TypeKey(uint8_t code, uint8_t scan) {
  WakeDelivery();
  if (IsIbm()) return ibmKeyboard_.TypeKey(code, scan);
  if (IsPc98()) return pc98Keys_.TypeKey(code);
  return false;
}

bool Machine::TypeFunctionKey(uint8_t keyNumber) {
  return IsPc98() && pc98Keys_.TypeFunctionKey(keyNumber);
}

void Machine::TypeShift(uint8_t bits) {
  WakeDelivery();
  if (IsIbm()) ibmKeyboard_.TypeShift(bits);
  if (IsPc98()) pc98Keys_.TypeShift(bits);
}

size_t Machine::KeyboardRoom() const {
  if (IsIbm()) return ibmKeyboard_.Room();
  if (IsPc98()) return pc98Keys_.Room();
  return 0;
}

void Machine::SetShiftState(uint8_t bits) {
  if (IsIbm()) WriteByteAt(kIbmShiftStateRef, bits);
  if (IsPc98()) WriteByteAt(kPc98ShiftStateRef, bits);
}

// --- screen model ---------------------------------------------------------------------

VisibleCell Machine::Cell(uint16_t col, uint16_t row) const {
  VisibleCell cell;
  if (col >= columns_ || row >= screenRows_) return cell;
  uint32_t index = uint32_t{row} * columns_ + col;
  if (!IsPc98()) {
    cell.code = visible_[index] & 0xFF;
    cell.attr = static_cast<uint8_t>(visible_[index] >> 8);
    return cell;
  }
  // The planes' JIS form (J1-20h low, J2 high, bit 7 on the right half) is the machine's
  // own, decoded here rather than through the Shift-JIS helpers.
  uint16_t text = Pc98Text(index);
  cell.attr = static_cast<uint8_t>(Pc98Attr(index));
  if ((text >> 8) == 0) {
    cell.code = text;
    return cell;
  }
  uint8_t j1 = static_cast<uint8_t>((text & 0x7F) + 0x20);
  uint8_t j2 = static_cast<uint8_t>((text >> 8) & 0x7F);
  cell.code = static_cast<uint16_t>(j1 << 8 | j2);
  if (text & 0x8080)
    cell.part = 2;
  else
    cell.part = IsOneCellJisRow(j1) ? 0 : 1;
  return cell;
}

MachineCursor Machine::Cursor() const {
  MachineCursor cursor;
  if (IsIbm()) {
    cursor.col = ReadByteAt(kIbmCursorColumnRef);
    cursor.row = ReadByteAt(kIbmCursorRowRef);
    uint16_t shape = ReadWordAt(kIbmCursorShapeRef);
    cursor.ibmStartLine = (shape >> 8) & 0x1F;
    cursor.ibmEndLine = shape & 0x1F;
    cursor.visible = ((shape >> 8) & 0x60) != 0x20;
  } else if (IsPc98()) {
    cursor.col = ReadByteAt(kPc98CursorColumnRef);
    cursor.row = ReadByteAt(kPc98CursorRowRef);
    cursor.visible = !console_.CursorHidden() && (cursorForm_[0] & 0x80);
  } else {
    cursor.visible = false;
  }
  std::copy(std::begin(cursorForm_), std::end(cursorForm_), cursor.pc98Form);
  cursor.shapeSet = cursorShapeSet_;
  if (cursor.col >= columns_ || cursor.row >= screenRows_) cursor.visible = false;
  return cursor;
}

void Machine::ClearLogs() {
  intrLog_.clear();
  portLog_.clear();
}
