#include "hardware/timer.h"

#include "hardware/services.h"

uint16_t tickMillis = 55;
FarPtr tickCounterRef = kTickCountdownRef;
uint16_t tickCountdown = 0xFFFF;
FarPtr savedTimerVector;
uint32_t timerClockHz = 1193180;
uint16_t defaultBeeperDivisor = 0;

namespace {

constexpr uint16_t kBiosRomSegment = 0xF000;
constexpr uint8_t kIretOpcode = 0xCF;
constexpr uint16_t kBeepHz = 1760;
constexpr uint16_t kBeepMillis = 80;

uint16_t TickCounter() {
  if (tickCounterRef == kTickCountdownRef) return tickCountdown;
  return PeekWordAt(tickCounterRef);
}

// The interval timer calls this address when its count ends: an IRET in the BIOS ROM.
uint16_t FindIretInRom() {
  for (uint32_t offset = 1; offset <= 0xFFFF; ++offset)
    if (PeekByte(kBiosRomSegment, static_cast<uint16_t>(offset)) == kIretOpcode) return static_cast<uint16_t>(offset);
  return 0;  // a ROM without one: the search ends instead of going round for ever
}

}  // namespace

void InitClockConstants() {
  if (!screenInfo.isPc98) {
    timerClockHz = 1193180;
    return;
  }
  if (PeekByteAt(kPc98ClockByteRef) & 0x80) {
    timerClockHz = 1996800;
    defaultBeeperDivisor = 998;  // about 2000.8 Hz
  } else {
    timerClockHz = 2457600;
    defaultBeeperDivisor = 1229;  // about 1999.7 Hz
  }
}

void TimerTick() {
  CallInterruptCode(savedTimerVector);
  --tickCountdown;  // one 16-bit step, wrapping from 0 to FFFFh
}

void StartTickCounter() {
  if (!screenInfo.isPc98) {
    tickMillis = 55;
    tickCounterRef = kTickCountdownRef;
    tickCountdown = 0xFFFF;
    return;
  }
  tickMillis = 10;
  tickCounterRef = kPc98IntervalCountRef;
  Registers r;
  r.setAh(0x02);
  r.cx = 0xFFFF;
  r.es = kBiosRomSegment;
  r.bx = FindIretInRom();
  DisableInterrupts();
  Intr(0x1C, r);
  EnableInterrupts();
}

uint16_t ElapsedTicks() { return static_cast<uint16_t>(0xFFFF - TickCounter()); }

void WaitMillis(uint16_t ms) {
  StartTickCounter();
  const uint16_t limit = ms / tickMillis;
  // The ticks come from the timer interrupt: keep it open while waiting.
  while (ElapsedTicks() <= limit) EnableInterrupts();
}

void ToneOn(uint16_t frequency) {
  if (frequency == 0) return;  // no divisor for it
  const uint16_t divisor = static_cast<uint16_t>(timerClockHz / frequency);
  if (screenInfo.isPc98) {
    SetBeeperDivisor(divisor);
    Registers r;
    r.setAh(0x17);  // beeper on
    Intr(0x18, r);
    return;
  }
  SetSpeakerDivisor(divisor);
  PortOut(0x61, PortIn(0x61) | 0x03);  // counter gate and speaker on
}

void ToneOff() {
  if (screenInfo.isPc98) {
    Registers r;
    r.setAh(0x18);  // beeper off
    Intr(0x18, r);
    // The machine's own beep keeps its pitch.
    SetBeeperDivisor(defaultBeeperDivisor);
    return;
  }
  PortOut(0x61, PortIn(0x61) & 0xFC);
}

void Beep() {
  ToneOn(kBeepHz);
  WaitMillis(kBeepMillis);
  ToneOff();
}

void SetBeeperDivisor(uint16_t divisor) {
  PortOut(0x3FDF, 0x76);  // counter 1, low then high byte, mode 3, binary
  PortOut(0x3FDB, static_cast<uint8_t>(divisor));
  PortOut(0x3FDB, static_cast<uint8_t>(divisor >> 8));
  PortOut(0x02, PortIn(0x02) & 0xFE);  // let the timer interrupt through
}

void SetSpeakerDivisor(uint16_t divisor) {
  PortOut(0x43, 0xB6);  // counter 2, low then high byte, mode 3, binary
  PortOut(0x42, static_cast<uint8_t>(divisor));
  PortOut(0x42, static_cast<uint8_t>(divisor >> 8));
}
