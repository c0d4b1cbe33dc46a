// The machine's core: memory, vectors, ports, the clock and the delivery of interrupts.
#include "platform/machine/machine.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {

// steady_clock does not jump when the system time is set, so the difference to an earlier call is
// not negative.
uint64_t MonotonicMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A few code bytes before the first IRET, so that a search from F000:0001 has to look.
constexpr uint8_t kRomStart[] = {0xEA, 0x5B, 0xE0, 0xCF};
static_assert(sizeof(kRomStart) == kRomFirstIret + 1, "the IRET ends the start bytes");

constexpr uint8_t kIret = 0xCF;
// Handler offsets in kHandlerSegment are 16 bits wide, and this limit keeps them well inside one
// segment.
constexpr size_t kMaxHandlers = 0x8000;

}  // namespace

std::unique_ptr<Machine> Machine::Build(const MachineConfig& config) {
  return std::unique_ptr<Machine>(new Machine(config));
}

Machine::Machine(const MachineConfig& config)
    : config_(config), memory_(static_cast<uint8_t*>(std::calloc(kMemorySize, 1))),
      ports_(static_cast<uint8_t*>(std::calloc(0x10000, 1))) {
  // calloc reports failure by null instead of throwing. The 0x10000 port bytes cover every 16-bit
  // port number, so indexing ports_ needs no range check.
  if (!memory_ || !ports_) throw std::bad_alloc();
  for (uint16_t i = 0; i < sizeof(kRomStart); ++i) WriteByte(kRomSegment, i, kRomStart[i]);
  // Every vector starts at an IRET of its own, which is how the machine knows its BIOS.
  for (uint16_t n = 0; n < 256; ++n) {
    // Vector n points at kBiosEntryOffset + n, and Intr compares against that same sum; moving one
    // without the other would cut the program off from the BIOS.
    uint16_t entry = static_cast<uint16_t>(kBiosEntryOffset + n);
    WriteByte(kRomSegment, entry, kIret);
    WriteWord(0, static_cast<uint16_t>(n * 4), entry);
    WriteWord(0, static_cast<uint16_t>(n * 4 + 2), kRomSegment);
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
      // The shift binds tighter than the or: attribute 07h gives cells of 0720h, a blank in that
      // attribute.
      visible_.assign(uint32_t{columns_} * screenRows_,
                      static_cast<uint16_t>(0x20 | config_.startAttribute << 8));
      break;
  }
  // A clean row has first above last. With 0xFFFF and 0, the min and max in MarkDamage take the
  // first marked column for both ends. This comes after the switch because the Neither branch sets
  // screenRows_ there.
  damageFirst_.assign(screenRows_, 0xFFFF);
  damageLast_.assign(screenRows_, 0);
  if (IsPc98()) StartPc98Keys();
}

Machine::~Machine() {
  // Code that asks for the attached machine must not be left with a pointer to this one.
  if (AttachedMachine() == this) AttachMachine(nullptr);
}

// --- memory -------------------------------------------------------------------------

uint8_t Machine::ReadByte(uint16_t segment, uint16_t offset) const {
  return memory_[Linear(segment, offset)];
}

// The offset wraps within its segment: a word at FFFFh takes its high byte from offset 0 of the
// same segment.
uint16_t Machine::ReadWord(uint16_t segment, uint16_t offset) const {
  return static_cast<uint16_t>(ReadByte(segment, offset) |
                               ReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void Machine::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  memory_[Linear(segment, offset)] = value;
}

void Machine::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  WriteByte(segment, offset, static_cast<uint8_t>(value));
  WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

// Peek and Poke each count as a service: a loop that waits for a memory cell to change lets time
// pass and timer handlers run. ReadByte and WriteByte touch nothing but memory, so the machine's
// own code can use them without moving the clock.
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
  // Both halves are marked before the test; calls inside the || would skip the second one when a
  // word straddles two cells. The observer still hears of the word once.
  bool low = MarkWritten(Linear(segment, offset));
  bool high = MarkWritten(Linear(segment, static_cast<uint16_t>(offset + 1)));
  if (low || high) Notify(&MachineObserver::ScreenChanged);
}

// Only the PC-98 planes are the screen itself; everything else is plain memory.
bool Machine::MarkWritten(uint32_t linear) {
  if (!IsPc98()) return false;
  constexpr uint32_t kPlaneBytes = uint32_t{kPc98Columns} * kPc98ScreenRows * 2;
  for (uint16_t segment : {pc98TextSegment_, pc98AttrSegment_}) {
    uint32_t base = Linear(segment, 0);
    if (linear >= base && linear < base + kPlaneBytes) {
      // A cell is two bytes in either plane. With 80 columns, byte 165 is cell 82, which is column
      // 2 of row 1.
      uint32_t cell = (linear - base) / 2;
      MarkDamage(static_cast<uint16_t>(cell % kPc98Columns),
                 static_cast<uint16_t>(cell / kPc98Columns));
      return true;
    }
  }
  return false;
}

// --- vectors and handlers -------------------------------------------------------------

FarPtr Machine::GetIntVec(uint8_t number) {
  // Due interrupts run first, so a change their handlers make to this vector is already seen.
  StartService();
  return {ReadWord(0, static_cast<uint16_t>(number * 4 + 2)),
          ReadWord(0, static_cast<uint16_t>(number * 4))};
}

void Machine::SetIntVec(uint8_t number, FarPtr handler) {
  StartService();
  WriteWord(0, static_cast<uint16_t>(number * 4), handler.offset);
  WriteWord(0, static_cast<uint16_t>(number * 4 + 2), handler.segment);
}

// A handler's address is its index in handlers_, so the same function keeps the same address, and
// entries must not be removed or reordered. Null, or a new handler when the table is full, yields
// the ROM's first IRET.
FarPtr Machine::HandlerAddress(InterruptHandler handler) {
  StartService();
  auto found = std::find(handlers_.begin(), handlers_.end(), handler);
  if (found == handlers_.end()) {
    if (handler == nullptr || handlers_.size() >= kMaxHandlers) return {kRomSegment, kRomFirstIret};
    // This byte only makes the address hold real code; RunHandlerAt calls through handlers_ and
    // does not read it.
    WriteByte(kHandlerSegment, static_cast<uint16_t>(handlers_.size()), kIret);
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
  if (IsIbm() && linear == Linear(kRomSegment, kBiosEntryOffset + kIntKeyboard)) {
    ibmKeyboard_.BiosHandler();
    return;
  }
  uint32_t base = Linear(kHandlerSegment, 0);
  if (linear < base || linear - base >= handlers_.size()) return;
  // The old value is put back, not false, so that a handler calling another one stays shielded
  // from timer events after the inner one returns.
  bool outer = inHandler_;
  inHandler_ = true;
  handlers_[linear - base]();
  inHandler_ = outer;
}

void Machine::Intr(uint8_t number, Registers& regs) {
  StartService();
  // An index, not a reference: a handler may call Intr itself and grow the log, which can move its
  // entries.
  size_t logged = intrLog_.size();
  if (config_.keepLogs) intrLog_.push_back({number, regs, {}});
  FarPtr vector = {ReadWord(0, static_cast<uint16_t>(number * 4 + 2)),
                   ReadWord(0, static_cast<uint16_t>(number * 4))};
  // Linear addresses are compared, so another segment and offset pair naming the same entry still
  // counts as the BIOS. A vector set to a different interrupt's entry does not, and goes to
  // RunHandlerAt.
  if (Linear(vector.segment, vector.offset) ==
      Linear(kRomSegment, static_cast<uint16_t>(kBiosEntryOffset + number))) {
    BiosInterrupt(number, regs);
  } else {
    RunHandlerAt(vector);
  }
  if (config_.keepLogs) intrLog_[logged].out = regs;
}

void Machine::BiosInterrupt(uint8_t number, Registers& regs) {
  switch (number) {
    case 0x21:  // DOS
      Dos21(regs);
      return;
    case 0x29: {  // DOS fast console output
      uint8_t byte = regs.al();
      ConsoleWrite(&byte, 1);
      return;
    }
    default:
      break;
  }
  if (IsIbm()) {
    if (number == 0x10) IbmVideo(regs);
    if (number == 0x16) ibmKeyboard_.Int16(regs);
  } else if (IsPc98()) {
    if (number == 0x18) Pc98Bios(regs);
    if (number == 0x1C) Pc98Timer1C(regs);
    if (number == 0xDC) Pc98DosDC(regs);
  }
}

void Machine::Dos21(Registers& regs) {
  switch (regs.ah()) {
    case kDosDirectConsole:  // direct console I/O: DL = FFh polls a key, else DL goes out
      if (regs.dl() == kDosPollKey) {
        std::optional<uint8_t> key = ReadConsoleKey();
        // The observer is asked only when no key is waiting: KeyPoll may push keys, and the second
        // read picks them up. There is no loop here, so a program that wants to wait has to poll
        // again.
        if (!key && observer_) {
          observer_->KeyPoll();
          key = ReadConsoleKey();
        }
        if (!key) {
          // AL is 0 for no key and also for a key byte of 0, so the zero flag is what tells them
          // apart.
          regs.setAl(0);
          regs.flags |= kZeroFlag;
        } else {
          regs.setAl(*key);
          regs.flags &= static_cast<uint16_t>(~kZeroFlag);
        }
      } else {
        uint8_t byte = regs.dl();
        ConsoleWrite(&byte, 1);
        regs.setAl(byte);
      }
      return;
    default:
      return;
  }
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
  // What is already due is delivered before the gate closes.
  StartService();
  interruptsEnabled_ = false;
}

void Machine::EnableInterrupts() {
  // Set before the service, since DeliverDueEvents returns at once while the flag is off.
  interruptsEnabled_ = true;
  StartService();  // what fell due meanwhile comes now
}

void Machine::WriteConsoleDevice(const uint8_t* bytes, size_t count) {
  StartService();
  ConsoleWrite(bytes, count);
}

// --- clock ----------------------------------------------------------------------------

uint64_t Machine::NowMicros() const {
  // virtualMicros_ still counts with a real clock, so AdvanceMicros can push time ahead of it.
  if (config_.realClock) return MonotonicMicros() - realStart_ + virtualMicros_;
  return virtualMicros_;
}

// Only the clock moves; events that fall due wait for the next service.
void Machine::AdvanceMicros(uint64_t micros) { virtualMicros_ += micros; }

// Interrupts arrive on the caller's thread, when a service is asked for. With a virtual clock each
// service costs a fixed step, so timing follows the program's calls and not the host's speed.
void Machine::StartService() {
  if (!config_.realClock) virtualMicros_ += config_.serviceStepMicros;
  DeliverDueEvents();
}

// Timer interrupts due by now, in order; none while a handler runs or interrupts are off.
void Machine::DeliverDueEvents() {
  if (!interruptsEnabled_ || inHandler_) return;
  uint64_t now = NowMicros();
  if (IsIbm()) {
    while (nextIbmTick_ <= now && interruptsEnabled_) {
      // Advanced from its own old value, not from now, so no tick is lost: after a pause of three
      // periods the loop delivers three in turn. The loop tests interruptsEnabled_ each round
      // because the handler may switch it off.
      nextIbmTick_ += kIbmTickMicros;
      // The BIOS count is 32 bits in two words: 0000FFFFh becomes low word 0 and high word 1.
      uint32_t ticks = ReadWord(kIbmBiosDataSegment, kIbmTimerTicks) |
                       uint32_t{ReadWord(kIbmBiosDataSegment, kIbmTimerTicks + 2)} << 16;
      ++ticks;
      WriteWord(kIbmBiosDataSegment, kIbmTimerTicks, static_cast<uint16_t>(ticks));
      WriteWord(kIbmBiosDataSegment, kIbmTimerTicks + 2, static_cast<uint16_t>(ticks >> 16));
      RunHandlerAt({ReadWord(0, 0x1C * 4 + 2), ReadWord(0, 0x1C * 4)});
    }
  } else if (IsPc98()) {
    while (pc98Timer_.armed && pc98Timer_.next <= now && interruptsEnabled_) {
      pc98Timer_.next += kPc98IntervalMicros;
      if (ports_[kPc98IrqMask] & 0x01) continue;  // timer interrupt masked: the tick is lost
      // The count runs down once per interval: 1 becomes 0 and fires now, while 0 would wrap to
      // FFFFh and need 65535 more intervals.
      uint16_t count = static_cast<uint16_t>(ReadWord(0, kPc98TimerCount) - 1);
      WriteWord(0, kPc98TimerCount, count);
      if (count == 0) {
        // Disarmed before the call, so that the routine can arm the timer again for its next run.
        pc98Timer_.armed = false;
        RunHandlerAt(pc98Timer_.routine);
      }
    }
  }
  DeliverKeyboardEvents();
}

// IBM: one INT 09h per typed event, through whatever the vector holds now.
void Machine::DeliverKeyboardEvents() {
  if (!IsIbm()) return;
  // A handler may turn interrupts off, which leaves the remaining events waiting for a later
  // service.
  while (interruptsEnabled_ && ibmKeyboard_.EventWaiting()) {
    ibmKeyboard_.TakeEvent();
    RunHandlerAt({ReadWord(0, kIntKeyboard * 4 + 2), ReadWord(0, kIntKeyboard * 4)});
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
  if (IsIbm()) {
    // Timer writes go to the counters and are not kept in ports_, so PortIn does not show them.
    if (port == kIbmTimerControl) return ControlWrite(value);
    if (port >= kIbmTimerCounter0 && port < kIbmTimerCounter0 + 3)
      return CounterWrite(static_cast<uint8_t>(port - kIbmTimerCounter0), value);
    // Stored first, because UpdateTone reads the gate bits back from ports_.
    ports_[port] = value;
    if (port == kIbmSpeakerPort) UpdateTone();
    return;
  }
  if (IsPc98()) {
    if (port == kPc98TimerControl) return ControlWrite(value);
    // The counter ports lie two apart, so half the offset gives counter 0, 1 or 2.
    if (port >= kPc98TimerCounter0 && port < kPc98TimerCounter0 + 6 && (port & 1))
      return CounterWrite(static_cast<uint8_t>((port - kPc98TimerCounter0) / 2), value);
    if (port == kPc98GdcCommand) {
      // A new command restarts the parameter count, so the parameter bytes that follow are
      // numbered from 0 again.
      gdcCommand_ = value;
      gdcParamIndex_ = 0;
      return;
    }
    if (port == kPc98GdcParam) return GdcParam(value);
  }
  ports_[port] = value;
}

// 8253/8254 mode/control word: counter in bits 7-6, access in bits 5-4.
void Machine::ControlWrite(uint8_t value) {
  // B6h, for example, is counter 2 with access 3, low then high byte. Clearing highNext below
  // drops a low byte whose partner has not come.
  uint8_t counter = value >> 6;
  if (counter == 3 || (value & 0x30) == 0) return;  // read-back and latch commands
  counters_[counter].control = value;
  counters_[counter].highNext = false;
}

void Machine::CounterWrite(uint8_t counter, uint8_t value) {
  Counter& c = counters_[counter];
  switch ((c.control >> 4) & 3) {
    case 1:  // low byte only
      c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | value);
      break;
    case 2:  // high byte only
      c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | value << 8);
      break;
    default:  // low then high; the count is loaded with the high byte
      // A6h then 02h load 02A6h, which is 678. The early return leaves the tone alone between the
      // two writes, so no half-loaded pitch is reported.
      if (!c.highNext) {
        c.pendingLow = value;
        c.highNext = true;
        return;
      }
      c.divisor = static_cast<uint16_t>(c.pendingLow | value << 8);
      c.highNext = false;
      break;
  }
  UpdateTone();
}

uint16_t Machine::CounterDivisor(uint8_t counter) const {
  return counter < 3 ? counters_[counter].divisor : 0;
}

uint8_t Machine::CounterControl(uint8_t counter) const {
  return counter < 3 ? counters_[counter].control : 0;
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
    on = (ports_[kIbmSpeakerPort] & 0x03) == 0x03;
    divisor = counters_[2].divisor;
  } else if (IsPc98()) {
    on = speakerOn_;
    divisor = counters_[1].divisor;
  } else {
    return;
  }
  // The chip counts a divisor of 0 as 65536, which also keeps the division defined.
  uint32_t hz = TimerClockHz() / (divisor ? divisor : 0x10000u);
  // A new pitch while the tone is off is remembered but not reported; the switch to on reports it.
  bool changed = on != toneOn_ || (on && hz != toneHz_);
  toneOn_ = on;
  toneHz_ = hz;
  if (changed && observer_) observer_->ToneChanged(on, hz);
}

// --- keys -----------------------------------------------------------------------------

void Machine::PushKey(uint8_t code) { keys_.push_back(code); }

bool Machine::TypeKey(uint8_t code, uint8_t scan) {
  if (IsIbm()) return ibmKeyboard_.TypeKey(code, scan);
  if (IsPc98()) return pc98Keys_.TypeKey(code);
  return false;
}

bool Machine::TypeFunctionKey(uint8_t keyNumber) {
  return IsPc98() && pc98Keys_.TypeFunctionKey(keyNumber);
}

void Machine::TypeShift(uint8_t bits) {
  if (IsIbm()) ibmKeyboard_.TypeShift(bits);
  if (IsPc98()) pc98Keys_.TypeShift(bits);
}

size_t Machine::KeyboardRoom() const {
  if (IsIbm()) return ibmKeyboard_.Room();
  if (IsPc98()) return pc98Keys_.Room();
  return 0;
}

void Machine::SetShiftState(uint8_t bits) {
  if (IsIbm()) WriteByte(kIbmBiosDataSegment, kIbmShiftState, bits);
  if (IsPc98()) WriteByte(kPc98SystemSegment, kPc98ShiftState, bits);
}

// --- screen model ---------------------------------------------------------------------

void Machine::MarkDamage(uint16_t col, uint16_t row) {
  if (col >= columns_ || row >= screenRows_) return;
  // One span covers the row: marks at columns 3 and 10 give 3 to 10, untouched cells between them
  // included.
  damageFirst_[row] = std::min(damageFirst_[row], col);
  damageLast_[row] = std::max(damageLast_[row], col);
  damaged_ = true;
}

std::vector<DamageSpan> Machine::TakeDamage() {
  std::vector<DamageSpan> spans;
  if (!damaged_) return spans;
  for (uint16_t row = 0; row < screenRows_; ++row) {
    if (damageFirst_[row] > damageLast_[row]) continue;
    spans.push_back({row, damageFirst_[row], damageLast_[row]});
    // Back to the clean state, so that a change is handed out once; a second taker would get
    // nothing.
    damageFirst_[row] = 0xFFFF;
    damageLast_[row] = 0;
  }
  damaged_ = false;
  return spans;
}

VisibleCell Machine::Cell(uint16_t col, uint16_t row) const {
  VisibleCell cell;
  if (col >= columns_ || row >= screenRows_) return cell;
  uint32_t index = uint32_t{row} * columns_ + col;
  if (!IsPc98()) {
    cell.code = visible_[index] & 0xFF;
    cell.attr = static_cast<uint8_t>(visible_[index] >> 8);
    return cell;
  }
  uint16_t text = Pc98Text(index);
  cell.attr = static_cast<uint8_t>(Pc98Attr(index));
  // A zero high byte means a one-cell code, taken as it is.
  if ((text >> 8) == 0) {
    cell.code = text;
    return cell;
  }
  // The low byte holds the JIS row less 20h, the high byte the column: text word 2110h gives 30h
  // and 21h, so code 3021h. Bit 7 of either byte marks the right half, so 2190h gives the same
  // code with part 2.
  uint8_t j1 = static_cast<uint8_t>((text & 0x7F) + 0x20);
  uint8_t j2 = static_cast<uint8_t>((text >> 8) & 0x7F);
  cell.code = static_cast<uint16_t>(j1 << 8 | j2);
  if (text & 0x8080)
    cell.part = 2;
  else
    cell.part = (j1 >= 0x29 && j1 <= 0x2B) ? 0 : 1;  // one-cell JIS rows
  return cell;
}

MachineCursor Machine::Cursor() const {
  MachineCursor cursor;
  if (IsIbm()) {
    cursor.col = ReadByte(kIbmBiosDataSegment, kIbmCursorColumn);
    cursor.row = ReadByte(kIbmBiosDataSegment, kIbmCursorRow);
    uint16_t shape = ReadWord(kIbmBiosDataSegment, kIbmCursorShape);
    cursor.ibmStartLine = (shape >> 8) & 0x1F;
    cursor.ibmEndLine = shape & 0x1F;
    cursor.visible = ((shape >> 8) & 0x60) != 0x20;
  } else if (IsPc98()) {
    cursor.col = ReadByte(kPc98DosSegment, kPc98CursorColumn);
    cursor.row = ReadByte(kPc98DosSegment, kPc98CursorRow);
    // Two switches must agree: the console's escape sequence and the top bit of the cursor form.
    cursor.visible = !escCursorHidden_ && (cursorForm_[0] & 0x80);
  } else {
    cursor.visible = false;
  }
  std::copy(std::begin(cursorForm_), std::end(cursorForm_), cursor.pc98Form);
  // The position comes from memory that a program can poke, so it may lie outside the screen.
  if (cursor.col >= columns_ || cursor.row >= screenRows_) cursor.visible = false;
  return cursor;
}

void Machine::Notify(void (MachineObserver::*what)()) {
  if (observer_) (observer_->*what)();
}

void Machine::ClearLogs() {
  intrLog_.clear();
  portLog_.clear();
}
