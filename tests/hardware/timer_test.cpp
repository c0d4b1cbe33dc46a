// Ticks, waits and tones on the machines' own timers, on the virtual clock.
#include "hardware/timer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

// Checks tick counting, timed waits and beeper tones by running the timer code on a simulated
// machine and comparing ticks, virtual microseconds, port writes and observer calls with fixed
// expectations. TimedMachine sets up the clock constants and, on IBM, hooks the timer vector, so
// that a wait can see its ticks arrive. The tests then read back the remaining count and the
// machine's logs. The count, the saved vector and screenInfo are globals, so one machine is alive
// at a time and a test that depends on a starting value sets it first.
MachineConfig Pc98Clock(bool fast) {
  MachineConfig c = Pc98Config(Pc98TextLayout::A000);
  c.pc98FastClock = fast;
  return c;
}

// The console's start as far as this part goes.
class TimedMachine : public StartedMachine {
 public:
  // The order matters: the base fills screenInfo, which decides whether the vector is hooked, and
  // the old vector is saved before it is replaced because TimerTick runs the saved one. The second
  // clearing of the logs keeps this setup out of what a test counts.
  explicit TimedMachine(MachineConfig config) : StartedMachine(Fast(config)) {
    InitClockConstants();
    if (!screenInfo.isPc98) {
      savedTimerVector = GetIntVec(0x1C);
      SetIntVec(0x1C, HandlerAddress(TimerTick));
    }
    (*this)->ClearLogs();
  }

  // Both counters run down from 0xFFFF, so the ticks are the distance from there: 0xFFFC means 3.
  // Reading the counter itself gives a check that does not go through ElapsedTicks.
  uint16_t TicksCounted() {
    if (screenInfo.isPc98) return static_cast<uint16_t>(0xFFFF - (*this)->ReadWord(0x0000, 0x058A));
    return static_cast<uint16_t>(0xFFFF - tickCountdown);
  }

 private:
  // Static because it runs before the base class is built; it changes a copy, so the entry of a
  // case table stays as it was.
  static MachineConfig Fast(MachineConfig c) {
    c.serviceStepMicros = 25;  // fewer turns of the busy loop per tick
    return c;
  }
};

struct ClockCase {
  const char* name;
  MachineConfig config;
  uint32_t clockHz;
  uint16_t defaultDivisor;
};

// The two PC-98 divisors differ but give almost one pitch: 1996800 / 998 is about 2000.8 Hz and
// 2457600 / 1229 about 1999.7 Hz.
const ClockCase kClockCases[] = {
    {"Ibm", IbmConfig(), 1193180, 0},
    {"Pc98FastClock", Pc98Clock(true), 1996800, 998},
    {"Pc98SlowClock", Pc98Clock(false), 2457600, 1229},
};

class ClockConstants : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockConstants, FollowTheMachine) {
  const ClockCase& c = GetParam();
  // Both are globals, so a value left by an earlier case could pass for a fresh one. For IBM the
  // expected default divisor is this same 0.
  timerClockHz = 0;
  defaultBeeperDivisor = 0;
  StartedMachine m(c.config);
  InitClockConstants();
  EXPECT_EQ(timerClockHz, c.clockHz);
  EXPECT_EQ(defaultBeeperDivisor, c.defaultDivisor);
}

// The case name becomes part of the test name, so it must be unique in its table and hold letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Machines, ClockConstants, testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WaitCase {
  const char* name;
  MachineConfig config;
  uint16_t ms;
  uint16_t ticks;
};

// The limit is ms divided by the tick length, rounded down, and the wait lasts one tick more: 105
// ms on PC-98 gives 10 + 1 = 11, while 54 and 55 ms on IBM give 0 + 1 and 1 + 1.
const WaitCase kWaitCases[] = {
    {"Pc98Zero", Pc98Clock(false), 0, 1},   {"Pc98Nine", Pc98Clock(false), 9, 1},
    {"Pc98Ten", Pc98Clock(false), 10, 2},   {"Pc98Eighty", Pc98Clock(true), 80, 9},
    {"Pc98Hundred", Pc98Clock(false), 105, 11}, {"IbmZero", IbmConfig(), 0, 1},
    {"IbmFiftyFour", IbmConfig(), 54, 1},   {"IbmFiftyFive", IbmConfig(), 55, 2},
    {"IbmEighty", IbmConfig(), 80, 2},      {"IbmTwoHundred", IbmConfig(), 200, 4},
};

class WaitMillisTable : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitMillisTable, EndsWhenTheCounterMovedLimitPlusOneTimes) {
  const WaitCase& c = GetParam();
  TimedMachine m(c.config);
  tickCountdown = 0x1234;  // an earlier count does not matter: each wait restarts it
  const uint64_t start = m->NowMicros();
  WaitMillis(c.ms);
  const uint64_t waited = m->NowMicros() - start;
  EXPECT_EQ(m.TicksCounted(), c.ticks);
  EXPECT_EQ(ElapsedTicks(), c.ticks);
  if (screenInfo.isPc98) {
    EXPECT_EQ(tickMillis, 10);
    EXPECT_GE(waited, c.ticks * kPc98IntervalMicros);
    // Waiting starts the PC-98 interval itself, so whole intervals pass; the extra 1000
    // microseconds leave room for the polling loop to notice the last one.
    EXPECT_LT(waited, c.ticks * kPc98IntervalMicros + 1000);
  } else {
    EXPECT_EQ(tickMillis, 55);
    // The first tick comes after anything up to one tick.
    EXPECT_GT(waited, (c.ticks - 1) * uint64_t{kIbmTickMicros});
    // The IBM tick runs on regardless of the wait, so 200 ms, or 4 ticks, takes more than 3 tick
    // lengths and at most 4.
    EXPECT_LE(waited, c.ticks * uint64_t{kIbmTickMicros});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitMillisTable, testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A global because an interrupt handler is a plain function and can capture nothing.
bool interruptsWhenArmed = true;
void IntervalTimerProbe() { interruptsWhenArmed = AttachedMachine()->InterruptsEnabled(); }

TEST(StartTickCounter, Pc98ArmsTheIntervalTimerAtAnIretWithInterruptsOff) {
  TimedMachine m(Pc98Clock(false));
  StartTickCounter();
  const auto calls = m.Calls(0x1C);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ah(), 0x02);
  EXPECT_EQ(calls[0].in.cx, 0xFFFF);
  EXPECT_EQ(calls[0].in.es, 0xF000);
  EXPECT_EQ(calls[0].in.bx, kRomFirstIret) << "the first CFh from F000:0001";
  EXPECT_EQ(tickCounterRef, (FarPtr{0x0000, 0x058A}));
  EXPECT_TRUE(m->Pc98TimerArmed());

  // On PC-98 this vector is the timer service that StartTickCounter calls, so the probe runs in
  // its place and sees the interrupt state at that moment. Starting from true, the flag turns
  // false only if the probe ran with interrupts off.
  SetIntVec(0x1C, HandlerAddress(IntervalTimerProbe));
  interruptsWhenArmed = true;
  StartTickCounter();
  EXPECT_FALSE(interruptsWhenArmed);
  EXPECT_TRUE(m->InterruptsEnabled());
}

TEST(StartTickCounter, IbmResetsTheProgramsOwnCount) {
  TimedMachine m(IbmConfig());
  tickCountdown = 5;
  StartTickCounter();
  EXPECT_EQ(tickCountdown, 0xFFFF);
  EXPECT_EQ(ElapsedTicks(), 0);
  EXPECT_TRUE(m->IntrLog().empty());
}

std::vector<uint16_t> seenByPrevious;
void PreviousTimerHandler() { seenByPrevious.push_back(tickCountdown); }

TEST(TimerTick, RunsThePreviousHandlerFirstThenCountsDownWithWrap) {
  TimedMachine m(IbmConfig());
  savedTimerVector = HandlerAddress(PreviousTimerHandler);
  seenByPrevious.clear();
  tickCountdown = 1;
  TimerTick();
  TimerTick();
  // The handler sees the count before each decrement, 1 and then 0; the second decrement wraps 0
  // to 0xFFFF.
  EXPECT_EQ(seenByPrevious, (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(tickCountdown, 0xFFFF);
}

TEST(TimerTick, CountsTheMachinesTicks) {
  TimedMachine m(IbmConfig());
  StartTickCounter();
  m->AdvanceMicros(3 * kIbmTickMicros);
  PeekByte(0, 0);  // ticks are delivered at a service call
  EXPECT_EQ(ElapsedTicks(), 3);
  EXPECT_EQ(tickCountdown, 0xFFFC);
}

struct ToneRecord {
  bool on;
  uint32_t hz;
  friend bool operator==(const ToneRecord&, const ToneRecord&) = default;
};

class ToneLog : public MachineObserver {
 public:
  // The frequency of an off event is recorded as 0, so expectations do not depend on what the
  // counter still holds.
  void ToneChanged(bool on, uint32_t hz) override { tones.push_back({on, on ? hz : 0}); }
  std::vector<ToneRecord> tones;
};

// Keeps the order of the log, whatever the order of the ports asked for, so a result can be
// compared as a sequence.
std::vector<PortWrite> PortsOf(const Machine& m, std::initializer_list<uint16_t> ports) {
  std::vector<PortWrite> out;
  for (const PortWrite& w : m.PortLog())
    for (uint16_t p : ports)
      if (w.port == p) out.push_back(w);
  return out;
}

TEST(IbmBeep, Divisor677ForTwoTicksOtherSpeakerBitsKept) {
  TimedMachine m(IbmConfig());
  m->SetPortValue(0x61, 0xB4);
  ToneLog log;
  m->SetObserver(&log);
  Beep();
  m->SetObserver(nullptr);
  // 677 is 0x02A5, sent low byte first after the control byte. The speaker goes on by setting the
  // two low bits, 0xB4 to 0xB7, and off by clearing them again.
  const std::vector<PortWrite> expected = {{0x43, 0xB6}, {0x42, 0xA5}, {0x42, 0x02}, {0x61, 0xB7}, {0x61, 0xB4}};
  EXPECT_EQ(m->PortLog(), expected);
  EXPECT_EQ(m->CounterDivisor(2), 677);
  EXPECT_EQ(m->CounterControl(2), 0xB6);
  EXPECT_EQ(m.TicksCounted(), 2);
  EXPECT_EQ(log.tones, (std::vector<ToneRecord>{{true, 1193180 / 677}, {false, 0}}));
  EXPECT_EQ(m->PortValue(0x61), 0xB4);
}

// A host that idles until the next tick whenever a timed wait opens the interrupts with
// nothing new: the wait must see the tick that the opening itself delivered, so a beep
// holds the program the Part's ticks and no more.
class IdlingHost : public MachineObserver {
 public:
  explicit IdlingHost(Machine& m) : m_(m) {}
  void InterruptsOpened() override {
    const uint64_t next = m_.NextTimerEventMicros(), now = m_.NowMicros();
    // Without these checks a machine with no event due would jump to the end of time, and an event
    // already due would make the unsigned difference wrap.
    if (next != UINT64_MAX && next > now) m_.AdvanceMicros(next - now);
  }

 private:
  Machine& m_;
};

TEST(TimedWait, OnAnIdlingHostWaitsItsTicksAndNoMore) {
  struct Case {
    const char* name;
    MachineConfig config;
    uint16_t ms;
    uint64_t atMostMicros;
  };
  const Case cases[] = {
      {"IbmBeep", IbmConfig(), 80, 2 * kIbmTickMicros},
      {"IbmWait55", IbmConfig(), 55, 2 * kIbmTickMicros},
      {"IbmWait0", IbmConfig(), 0, kIbmTickMicros},
      {"Pc98Wait80", Pc98Clock(true), 80, 9 * 10000},
  };
  for (const Case& c : cases) {
    TimedMachine m(c.config);
    IdlingHost host(*m);
    m->SetObserver(&host);
    const uint64_t start = m->NowMicros();
    WaitMillis(c.ms);
    const uint64_t took = m->NowMicros() - start;
    m->SetObserver(nullptr);
    EXPECT_LE(took, c.atMostMicros + 1000) << c.name;
    // The 1000 is added on the left because the right side is 0 for IbmWait0, and subtracting
    // there would wrap.
    EXPECT_GT(took + 1000, c.atMostMicros - (screenInfo.isPc98 ? 10000 : kIbmTickMicros)) << c.name;
  }
}

struct Pc98BeepCase {
  const char* name;
  bool fastClock;
  uint16_t divisor;
  uint16_t defaultDivisor;
};

const Pc98BeepCase kPc98BeepCases[] = {
    {"FastClock", true, 1134, 998},
    {"SlowClock", false, 1396, 1229},
};

class Pc98Beep : public testing::TestWithParam<Pc98BeepCase> {};

TEST_P(Pc98Beep, DivisorForNineTicksThenTheDefaultAgain) {
  const Pc98BeepCase& c = GetParam();
  TimedMachine m(Pc98Clock(c.fastClock));
  ToneLog log;
  m->SetObserver(&log);
  Beep();
  m->SetObserver(nullptr);
  auto lo = [](uint16_t d) { return static_cast<uint8_t>(d); };
  auto hi = [](uint16_t d) { return static_cast<uint8_t>(d >> 8); };
  // On the fast clock 1134 is 0x046E, sent as 0x6E then 0x04, and the default 998 is 0x03E6, sent
  // as 0xE6 then 0x03.
  const std::vector<PortWrite> expected = {
      {0x3FDF, 0x76}, {0x3FDB, lo(c.divisor)},        {0x3FDB, hi(c.divisor)},        {0x02, 0x3C},
      {0x3FDF, 0x76}, {0x3FDB, lo(c.defaultDivisor)}, {0x3FDB, hi(c.defaultDivisor)}, {0x02, 0x3C},
  };
  EXPECT_EQ(PortsOf(*m, {0x3FDF, 0x3FDB, 0x02}), expected);
  std::vector<uint8_t> beeper;
  for (const IntrRecord& r : m.Calls(0x18)) beeper.push_back(r.in.ah());
  EXPECT_EQ(beeper, (std::vector<uint8_t>{0x17, 0x18}));
  EXPECT_EQ(m.TicksCounted(), 9);
  EXPECT_EQ(m->CounterDivisor(1), c.defaultDivisor);
  EXPECT_EQ(m->CounterControl(1), 0x76);
  const uint32_t clock = c.fastClock ? kPc98FastClockHz : kPc98SlowClockHz;
  EXPECT_EQ(log.tones, (std::vector<ToneRecord>{{true, clock / c.divisor}, {false, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Clocks, Pc98Beep, testing::ValuesIn(kPc98BeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ToneCase {
  const char* name;
  MachineConfig config;
  uint16_t frequency;
  uint16_t divisor;
};

// Quotients are rounded down: 1193180 / 1760 is 677.9 and gives 677. 19 Hz is the lowest IBM
// frequency whose divisor fits 16 bits; 18 would need 66287.
const ToneCase kToneCases[] = {
    {"Ibm1760", IbmConfig(), 1760, 677},
    {"IbmLowest", IbmConfig(), 19, 62798},
    {"Pc98Fast1760", Pc98Clock(true), 1760, 1134},
    {"Pc98Slow1760", Pc98Clock(false), 1760, 1396},
    {"Pc98Slow440", Pc98Clock(false), 440, 5585},
};

class ToneOnTable : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneOnTable, ClockDivFrequencyThenOffAgain) {
  const ToneCase& c = GetParam();
  TimedMachine m(c.config);
  ToneOn(c.frequency);
  EXPECT_TRUE(m->ToneOn());
  EXPECT_EQ(m->CounterDivisor(screenInfo.isPc98 ? 1 : 2), c.divisor);
  ToneOff();
  EXPECT_FALSE(m->ToneOn());
  if (screenInfo.isPc98) {
    EXPECT_EQ(m->CounterDivisor(1), defaultBeeperDivisor);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneOnTable, testing::ValuesIn(kToneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToneOn, FrequencyZeroSoundsNothing) {
  TimedMachine m(IbmConfig());
  // Zero has to be caught before the division and before the first port write, hence the empty
  // log.
  ToneOn(0);
  EXPECT_FALSE(m->ToneOn());
  EXPECT_TRUE(m->PortLog().empty());
}

}  // namespace
