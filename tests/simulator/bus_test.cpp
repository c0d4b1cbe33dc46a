// The bus on its own, with no family on it: registered services against program handlers,
// entries that run as code, the port writer, watched screen planes, and an interrupt source
// on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "simulator/bus.h"

namespace {

struct TestBus : Bus {
  using Bus::Bus;
};

struct Screen : MachineObserver {
  int changes = 0;
  void ScreenChanged() override { ++changes; }
};

int handlerRuns = 0;
void CountHandler() { ++handlerRuns; }

TEST(Bus, WithNothingRegisteredEveryInterruptIsAnIret) {
  TestBus bus{MachineConfig{}};
  for (uint8_t number : {0x09, 0x10, 0x16, 0x18, 0x1C, 0x21, 0x29, 0xDC}) {
    Registers regs;
    regs.ax = 0x0601;
    regs.dx = 0x00FF;
    bus.Intr(number, regs);
    EXPECT_EQ(regs.ax, 0x0601) << int{number};
    EXPECT_EQ(regs.dx, 0x00FF) << int{number};
  }
}

TEST(Bus, AServiceRunsWhileItsVectorHoldsTheBiosEntry) {
  TestBus bus{MachineConfig{}};
  int runs = 0;
  bus.SetService(0x10, [&](Registers& regs) {
    ++runs;
    regs.setAl(0x42);
  });
  const FarPtr bios = bus.GetIntVec(0x10);
  Registers regs;
  bus.Intr(0x10, regs);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(regs.al(), 0x42);

  handlerRuns = 0;
  bus.SetIntVec(0x10, bus.HandlerAddress(CountHandler));
  bus.Intr(0x10, regs);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(handlerRuns, 1);

  bus.SetIntVec(0x10, bios);
  bus.Intr(0x10, regs);
  EXPECT_EQ(runs, 2);
}

// A hook chains by calling the old vector as code: only an entry registered to run as code
// does its work then.
TEST(Bus, CalledAsCodeOnlyAnEntryThatRunsAsCodeWorks) {
  TestBus bus{MachineConfig{}};
  int chained = 0, plain = 0;
  bus.SetService(0x09, [&](Registers&) { ++chained; }, true);
  bus.SetService(0x10, [&](Registers&) { ++plain; });
  bus.CallInterruptCode(bus.GetIntVec(0x09));
  bus.CallInterruptCode(bus.GetIntVec(0x10));
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(plain, 0);
}

TEST(Bus, APortTheWriterDeclinesKeepsItsValueAndEveryWriteIsLogged) {
  TestBus bus{MachineConfig{}};
  bus.SetPortWriter([](uint16_t port, uint8_t) { return port == 0x43; });
  bus.PortOut(0x61, 0x33);
  bus.PortOut(0x43, 0xB6);
  EXPECT_EQ(bus.PortIn(0x61), 0x33);
  EXPECT_EQ(bus.PortIn(0x43), 0x00);
  EXPECT_EQ(bus.PortLog(), (std::vector<PortWrite>{{0x61, 0x33}, {0x43, 0xB6}}));
}

// Two planes of 80x25 cells at A000h and A200h, two bytes a cell.
TEST(Bus, WritesIntoWatchedPlanesMarkTheirCells) {
  struct Case {
    const char* what;
    bool watched;
    uint16_t segment, offset;
    bool word;
    std::vector<DamageSpan> damage;
  };
  const Case cases[] = {
      {"text plane, first cell", true, 0xA000, 0x0000, true, {{0, 0, 0}}},
      {"attribute plane, row 1 column 2", true, 0xA200, 164, false, {{1, 2, 2}}},
      {"a word across two cells", true, 0xA000, 0x0003, true, {{0, 1, 2}}},
      {"just past the text plane", true, 0xA000, 4000, true, {}},
      {"plain memory", true, 0x1000, 0x0000, true, {}},
      {"no planes watched", false, 0xA000, 0x0000, true, {}},
  };
  for (const Case& c : cases) {
    TestBus bus{MachineConfig{}};
    Screen screen;
    bus.SetObserver(&screen);
    bus.SetScreenSize(80, 25);
    if (c.watched) bus.WatchScreenPlanes(0xA000, 0xA200, 80 * 25 * 2);
    if (c.word)
      bus.PokeWord(c.segment, c.offset, 0x4141);
    else
      bus.PokeByte(c.segment, c.offset, 0x41);
    EXPECT_EQ(bus.TakeDamage(), c.damage) << c.what;
    EXPECT_EQ(screen.changes, c.damage.empty() ? 0 : 1) << c.what;
  }
}

TEST(Bus, AMoveIntoAWatchedPlaneMarksTheCellsItWrote) {
  TestBus bus{MachineConfig{}};
  bus.SetScreenSize(80, 25);
  bus.WatchScreenPlanes(0xA000, 0xA200, 80 * 25 * 2);
  bus.MoveMemoryWords({0x1000, 0}, {0xA000, 158}, 3);  // the last cell of row 0, two of row 1
  EXPECT_EQ(bus.TakeDamage(), (std::vector<DamageSpan>{{0, 79, 79}, {1, 0, 1}}));
}

// A timer that falls due at a fixed time, as a family's would.
struct Timer : InterruptSource {
  explicit Timer(Bus& bus) : bus(bus) {}
  uint64_t NextTimerDue() const override { return fired ? UINT64_MAX : due; }
  void DeliverDue(uint64_t now) override {
    if (fired || now < due) return;
    fired = true;
    firedAt = now;
    bus.CountInterrupt();
  }
  Bus& bus;
  uint64_t due = 100;
  bool fired = false;
  uint64_t firedAt = 0;
};

TEST(Bus, AnInterruptSourceWaitsWhileInterruptsAreOffAndComesAtTheirOpening) {
  TestBus bus{MachineConfig{}};
  Timer timer(bus);
  bus.SetInterruptSource(&timer);
  while (bus.NowMicros() < 98) bus.PeekByte(0, 0);
  bus.DisableInterrupts();  // at 99
  bus.AdvanceMicros(50);
  bus.PeekByte(0, 0);  // at 150: due, but held
  EXPECT_FALSE(timer.fired);
  bus.EnableInterrupts();
  EXPECT_TRUE(timer.fired);
  EXPECT_EQ(timer.firedAt, 151u);
  EXPECT_EQ(bus.NextTimerEventMicros(), UINT64_MAX);
}

}  // namespace
