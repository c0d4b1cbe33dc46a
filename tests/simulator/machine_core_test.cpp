// The machine's core: memory and its wrap, vectors and program handlers, interrupts on the
// virtual clock, timer counters and tones, the key queue and the logs.
#include <gtest/gtest.h>

#include "base/services.h"
#include "simulator/machine.h"

namespace {

struct Attached {
  explicit Attached(const MachineConfig& config) : machine(Machine::Build(config)) {
    AttachMachine(machine.get());
  }
  ~Attached() { AttachMachine(nullptr); }
  Machine* operator->() { return machine.get(); }
  std::unique_ptr<Machine> machine;
};

MachineConfig Ibm() { return MachineConfig{}; }

MachineConfig Pc98(bool fastClock = false) {
  MachineConfig config;
  config.family = MachineFamily::Pc98;
  config.pc98FastClock = fastClock;
  return config;
}

int ticks = 0;
void CountTick() { ++ticks; }

TEST(MachineMemory, AddressesWrapAtOneMebibyteAndWordsWithinTheSegment) {
  Attached m(Ibm());
  PokeByte(0xFFFF, 0x0010, 0x5A);  // FFFF0h + 10h wraps to 0
  EXPECT_EQ(m->ReadByte(0, 0), 0x5A);
  PokeWord(0x1234, 0xFFFF, 0xBEEF);  // high byte at offset 0 of the same segment
  EXPECT_EQ(m->ReadByte(0x1234, 0xFFFF), 0xEF);
  EXPECT_EQ(m->ReadByte(0x1234, 0x0000), 0xBE);
  EXPECT_EQ(PeekWord(0x1234, 0xFFFF), 0xBEEF);
  EXPECT_EQ(m->Memory()[Machine::Linear(0x1234, 0)], 0xBE);
  PokeWord(0xFFFF, 0x000F, 0xCAFE);  // the last byte of memory, then address 0
  EXPECT_EQ(m->ReadByte(0xFFFF, 0x000F), 0xFE);
  EXPECT_EQ(m->ReadByte(0, 0), 0xCA);
  EXPECT_EQ(m->ReadWord(0xFFFF, 0x000F), 0xCAFE);
}

TEST(MachineMemory, ABlockMoveIsOneServiceAndKeepsOverlapsRight) {
  Attached m(Pc98());
  for (uint16_t i = 0; i < 8; ++i) m->WriteWord(0x5000, static_cast<uint16_t>(2 * i), static_cast<uint16_t>(0x100 + i));
  const uint64_t before = m->NowMicros();
  MoveMemoryWords({0x5000, 0}, {0x5000, 4}, 6);  // up by two words: copied from the top down
  EXPECT_EQ(m->NowMicros() - before, m->Config().serviceStepMicros) << "one service step";
  const uint16_t up[] = {0x100, 0x101, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105};
  for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(m->ReadWord(0x5000, static_cast<uint16_t>(2 * i)), up[i]) << i;
  MoveMemoryWords({0x5000, 4}, {0x5000, 0}, 6);  // down again: from the bottom up
  const uint16_t down[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x104, 0x105};
  for (uint16_t i = 0; i < 8; ++i) EXPECT_EQ(m->ReadWord(0x5000, static_cast<uint16_t>(2 * i)), down[i]) << i;
  MoveMemoryWords({0x5000, 0}, {0x6000, 0xFFFE}, 2);  // the destination wraps in its segment
  EXPECT_EQ(m->ReadWord(0x6000, 0xFFFE), 0x100);
  EXPECT_EQ(m->ReadWord(0x6000, 0x0000), 0x101);

  // Into the PC-98 planes: the cells written are damage, as word by word.
  struct Case {
    FarPtr to;
    uint16_t words;
    std::vector<DamageSpan> damage;
  };
  const Case cases[] = {
      {{0xA000, 2 * 81}, 3, {{1, 1, 3}}},                    // row 1, columns 1-3
      {{0xA200, 2 * 78}, 5, {{0, 78, 79}, {1, 0, 2}}},       // the attribute plane, over a row's end
      {{0xA000, 2 * (24 * 80 + 78)}, 4, {{24, 78, 79}}},     // past the plane's end: nothing more
      {{0xA000 - 0x0FFF, 0xFFFE}, 2, {{0, 7, 7}}},           // wraps in its segment: the rest lies below
      {{0x5000, 0x0100}, 4, {}},                             // plain memory
  };
  for (const Case& c : cases) {
    m->TakeDamage();
    MoveMemoryWords({0x5000, 0}, c.to, c.words);
    EXPECT_EQ(m->TakeDamage(), c.damage) << std::hex << c.to.segment << ":" << c.to.offset;
  }
}

TEST(MachineClock, SkippingMoreThanHasPassedStopsAtTheStart) {
  MachineConfig config = Ibm();
  config.realClock = true;
  Attached m(config);
  m->SkipClock(uint64_t{1} << 40);  // a stop longer than the machine has run
  EXPECT_LT(m->NowMicros(), uint64_t{1} << 39) << "the clock did not wrap below its start";
}

TEST(MachineVectors, StartAtAnIretInRomThatAPlainCallSkips) {
  Attached m(Ibm());
  FarPtr vector = GetIntVec(0x1C);
  EXPECT_EQ(vector.segment, kRomSegment);
  EXPECT_EQ(m->ReadByte(vector.segment, vector.offset), 0xCF);
  EXPECT_EQ(m->ReadWord(0, 0x1C * 4), vector.offset);  // the table is real bytes
  CallInterruptCode(vector);                           // nothing happens
  // The PC-98 timer's expiry routine is searched for as the first CFh from F000:0001.
  uint16_t first = 1;
  while (m->ReadByte(kRomSegment, first) != 0xCF) ++first;
  EXPECT_EQ(first, kRomFirstIret);
}

TEST(MachineVectors, ProgramHandlersRunThroughVectorsAndCalls) {
  Attached m(Ibm());
  ticks = 0;
  FarPtr code = HandlerAddress(CountTick);
  EXPECT_EQ(HandlerAddress(CountTick), code);  // one address per handler
  EXPECT_NE(code, GetIntVec(0x09));
  CallInterruptCode(code);
  EXPECT_EQ(ticks, 1);
  SetIntVec(0x60, code);
  EXPECT_EQ(GetIntVec(0x60), code);
  Registers regs;
  Intr(0x60, regs);
  EXPECT_EQ(ticks, 2);
  // The same address through another segment:offset pair.
  CallInterruptCode({static_cast<uint16_t>(code.segment - 1), static_cast<uint16_t>(code.offset + 16)});
  EXPECT_EQ(ticks, 3);
}

TEST(MachineClock, IbmTimerTickComesAbout18TimesASecondAtServiceCalls) {
  MachineConfig config = Ibm();
  config.serviceStepMicros = 100;
  Attached m(config);
  ticks = 0;
  SetIntVec(0x1C, HandlerAddress(CountTick));
  while (m->NowMicros() < 1'000'000) PeekByte(0, 0);
  EXPECT_EQ(ticks, 18);  // 18.2 per second
  EXPECT_EQ(m->ReadWordAt(kIbmTimerTicksRef), 18);

  // Advancing the clock alone delivers nothing; the next service call does.
  m->AdvanceMicros(10 * kIbmTickMicros);
  EXPECT_EQ(ticks, 18);
  PeekByte(0, 0);
  EXPECT_EQ(ticks, 28);
}

TEST(MachineClock, NoTickWhileInterruptsAreOffOrAHandlerRuns) {
  Attached m(Ibm());
  ticks = 0;
  SetIntVec(0x1C, HandlerAddress(CountTick));
  DisableInterrupts();
  m->AdvanceMicros(kIbmTickMicros);
  PeekByte(0, 0);
  EXPECT_EQ(ticks, 0);
  EnableInterrupts();
  EXPECT_EQ(ticks, 1);

  // A handler's own service calls deliver nothing inside it.
  static Machine* inside = nullptr;
  static int depth = 0, deepest = 0;
  inside = m.machine.get();
  SetIntVec(0x1C, HandlerAddress(+[] {
              ++depth;
              deepest = std::max(deepest, depth);
              inside->AdvanceMicros(kIbmTickMicros);
              PeekByte(0, 0);
              --depth;
            }));
  m->AdvanceMicros(kIbmTickMicros);
  PeekByte(0, 0);
  EXPECT_EQ(deepest, 1);
}

TEST(MachineClock, Pc98IntervalTimerCountsDownEvery10msAndCallsTheRoutine) {
  Attached m(Pc98());
  ticks = 0;
  EXPECT_EQ(PortIn(kPc98IrqMask) & 0x01, 0x01);  // masked until armed
  FarPtr routine = HandlerAddress(CountTick);
  Registers regs;
  regs.ax = 0x0200;
  regs.cx = 3;
  regs.es = routine.segment;
  regs.bx = routine.offset;
  Intr(0x1C, regs);
  EXPECT_TRUE(m->Pc98TimerArmed());
  EXPECT_EQ(PortIn(kPc98IrqMask) & 0x01, 0x00);
  EXPECT_EQ(PeekWordAt(kPc98IntervalCountRef), 3);
  m->AdvanceMicros(kPc98IntervalMicros);
  EXPECT_EQ(PeekWordAt(kPc98IntervalCountRef), 2);
  m->AdvanceMicros(kPc98IntervalMicros);
  EXPECT_EQ(PeekWordAt(kPc98IntervalCountRef), 1);
  EXPECT_EQ(ticks, 0);
  m->AdvanceMicros(kPc98IntervalMicros);
  EXPECT_EQ(PeekWordAt(kPc98IntervalCountRef), 0);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(m->Pc98TimerArmed());
  m->AdvanceMicros(5 * kPc98IntervalMicros);
  EXPECT_EQ(PeekWordAt(kPc98IntervalCountRef), 0);  // stopped
  EXPECT_EQ(ticks, 1);

  // Masking the timer interrupt stops the count.
  regs.ax = 0x0200;
  regs.cx = 0xFFFF;
  Intr(0x1C, regs);
  PortOut(kPc98IrqMask, PortIn(kPc98IrqMask) | 0x01);
  m->AdvanceMicros(3 * kPc98IntervalMicros);
  EXPECT_EQ(PeekWordAt(kPc98IntervalCountRef), 0xFFFF);
}

struct ToneLog : MachineObserver {
  void ToneChanged(bool on, uint32_t hz) override { changes.push_back({on, hz}); }
  std::vector<std::pair<bool, uint32_t>> changes;
};

TEST(MachineSound, IbmCounter2AndPort61hMakeTheSpeakerTone) {
  Attached m(Ibm());
  ToneLog log;
  m->SetObserver(&log);
  uint8_t start = PortIn(kIbmSpeakerPort);
  PortOut(kIbmTimerControl, 0xB6);
  PortOut(kIbmSpeakerCounter, 677 & 0xFF);
  EXPECT_NE(m->CounterDivisor(2), 677);  // loaded with the high byte
  PortOut(kIbmSpeakerCounter, 677 >> 8);
  EXPECT_EQ(m->CounterDivisor(2), 677);
  EXPECT_EQ(m->CounterControl(2), 0xB6);
  EXPECT_FALSE(m->ToneOn());
  PortOut(kIbmSpeakerPort, PortIn(kIbmSpeakerPort) | 0x03);
  EXPECT_TRUE(m->ToneOn());
  PortOut(kIbmSpeakerPort, PortIn(kIbmSpeakerPort) & 0xFC);
  EXPECT_FALSE(m->ToneOn());
  EXPECT_EQ(PortIn(kIbmSpeakerPort), start);
  ASSERT_EQ(log.changes.size(), 2u);
  EXPECT_EQ(log.changes[0], std::make_pair(true, uint32_t{1193180 / 677}));
  EXPECT_FALSE(log.changes[1].first);
  std::vector<PortWrite> expected = {{0x43, 0xB6}, {0x42, 0xA5}, {0x42, 0x02},
                                     {0x61, static_cast<uint8_t>(start | 3)}, {0x61, start}};
  EXPECT_EQ(m->PortLog(), expected);
  m->ClearLogs();
  EXPECT_TRUE(m->PortLog().empty());
}

TEST(MachineSound, Pc98BeeperFollowsCounter1AndInt18h) {
  struct Case {
    bool fastClock;
    uint16_t startDivisor;
    uint32_t clockHz;
  };
  for (Case c : {Case{true, 998, 1996800}, Case{false, 1229, 2457600}}) {
    Attached m(Pc98(c.fastClock));
    ToneLog log;
    m->SetObserver(&log);
    EXPECT_EQ(m->ReadByteAt(kPc98ClockByteRef) >> 7, c.fastClock ? 1 : 0);
    EXPECT_EQ(m->CounterDivisor(1), c.startDivisor);
    PortOut(kPc98TimerControl, 0x76);
    PortOut(kPc98BeeperCounter, 0x6E);
    PortOut(kPc98BeeperCounter, 0x04);
    EXPECT_EQ(m->CounterDivisor(1), 0x046E);
    Registers regs;
    regs.ax = 0x1700;
    Intr(0x18, regs);
    EXPECT_TRUE(m->ToneOn());
    EXPECT_EQ(m->ToneHz(), c.clockHz / 0x046E);
    regs.ax = 0x1800;
    Intr(0x18, regs);
    EXPECT_FALSE(m->ToneOn());
    EXPECT_EQ(log.changes.size(), 2u);
  }
}

TEST(MachineKeys, Int21hFunction06PollsTheQueueAndWritesOtherwise) {
  Attached m(Ibm());
  struct Poller : MachineObserver {
    Machine* machine = nullptr;
    int polls = 0;
    void KeyPoll() override {
      if (++polls == 2) machine->PushKey('k');
    }
  } poller;
  poller.machine = m.machine.get();
  m->SetObserver(&poller);
  m->PushKey(0x00);
  m->PushKey(0x3B);
  Registers regs;
  auto poll = [&] {
    regs.ax = 0x0600;
    regs.dx = 0x00FF;
    regs.flags = 0;
    Intr(0x21, regs);
  };
  poll();
  EXPECT_EQ(regs.flags & kZeroFlag, 0);
  EXPECT_EQ(regs.al(), 0x00);
  poll();
  EXPECT_EQ(regs.al(), 0x3B);
  poll();  // empty: the host is asked, has nothing
  EXPECT_NE(regs.flags & kZeroFlag, 0);
  poll();  // the host supplies one
  EXPECT_EQ(regs.flags & kZeroFlag, 0);
  EXPECT_EQ(regs.al(), 'k');
  ASSERT_EQ(m->IntrLog().size(), 4u);
  EXPECT_EQ(m->IntrLog()[3].number, 0x21);
  EXPECT_EQ(m->IntrLog()[3].in.dx, 0x00FF);
  EXPECT_EQ(m->IntrLog()[3].out.al(), 'k');
}

// What the machine probe sees: the column bytes after a space and after the backspace.
TEST(MachineConsole, ColumnBytesThatMoveForEachFamilyAndKnob) {
  struct Case {
    const char* name;
    MachineFamily family;
    ConsoleCursorBytes bytes;
    uint8_t startCol;
    int pc98Step, ibmStep;  // how far each column byte moved with the space
  };
  const Case cases[] = {
      {"PC-98", MachineFamily::Pc98, ConsoleCursorBytes::Family, 5, 1, 0},
      {"IBM", MachineFamily::IbmDosV, ConsoleCursorBytes::Family, 5, 0, 1},
      {"neither", MachineFamily::Neither, ConsoleCursorBytes::Family, 5, 0, 0},
      {"IBM, nothing moves", MachineFamily::IbmDosV, ConsoleCursorBytes::None, 5, 0, 0},
      {"neither, both move", MachineFamily::Neither, ConsoleCursorBytes::Both, 5, 1, 1},
      {"PC-98, both move", MachineFamily::Pc98, ConsoleCursorBytes::Both, 5, 1, 1},
      {"PC-98 in the last column", MachineFamily::Pc98, ConsoleCursorBytes::Family, 79, -79, 0},
      {"IBM in the last column", MachineFamily::IbmDosV, ConsoleCursorBytes::Family, 79, 0, -79},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.family = c.family;
    config.consoleCursorBytes = c.bytes;
    config.cursorCol = c.startCol;
    Attached m(config);
    if (c.family == MachineFamily::Neither) {  // the work areas hold what a test puts there
      m->WriteByteAt(kPc98CursorColumnRef, c.startCol);
      m->WriteByteAt(kIbmCursorColumnRef, c.startCol);
    }
    auto pc98 = [&] { return int{PeekByteAt(kPc98CursorColumnRef)}; };
    auto ibm = [&] { return int{PeekByteAt(kIbmCursorColumnRef)}; };
    int p = pc98(), q = ibm();
    const uint8_t space = ' ', backspace = 0x08;
    WriteConsoleDevice(&space, 1);
    EXPECT_EQ(pc98() - p, c.pc98Step) << c.name;
    EXPECT_EQ(ibm() - q, c.ibmStep) << c.name;
    WriteConsoleDevice(&backspace, 1);
    if (c.pc98Step == 1) {
      EXPECT_EQ(pc98(), p) << c.name;
    }
    if (c.ibmStep == 1) {
      EXPECT_EQ(ibm(), q) << c.name;
    }
  }
}

TEST(MachineServices, DoNothingWithoutAMachine) {
  AttachMachine(nullptr);
  Registers regs;
  Intr(0x10, regs);
  PokeByte(0, 0, 1);
  EXPECT_EQ(PeekByte(0, 0), 0);
  uint8_t space = ' ';
  WriteConsoleDevice(&space, 1);
}

}  // namespace
