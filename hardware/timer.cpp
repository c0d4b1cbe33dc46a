#include "hardware/timer.h"

#include "base/services.h"

uint16_t tickMillis = 55;
FarPtr tickCounterRef = kTickCountdownRef;
uint16_t tickCountdown = 0xFFFF;
FarPtr savedTimerVector;
uint32_t timerClockHz = kIbmTimerClockHz;
uint16_t defaultBeeperDivisor = 0;

namespace {

constexpr uint16_t kBeepHz = 1760;
constexpr uint16_t kBeepMillis = 80;

uint16_t TickCounter() {
  if (tickCounterRef == kTickCountdownRef) return tickCountdown;
  return PeekWordAt(tickCounterRef);
}

// The interval timer calls this address when its count ends: an IRET in the BIOS ROM.
uint16_t FindIretInRom() {
  for (uint32_t offset = kRomSearchStart; offset <= 0xFFFF; ++offset)
    if (PeekByte(kRomSegment, static_cast<uint16_t>(offset)) == kIretOpcode) return static_cast<uint16_t>(offset);
  return 0;  // a ROM without one: the search ends instead of going round for ever
}

}  // namespace

void InitClockConstants() {
  if (!screenInfo.isPc98) {
    timerClockHz = kIbmTimerClockHz;
    return;
  }
  if (PeekByteAt(kPc98ClockByteRef) & kPc98FastClockBit) {
    timerClockHz = kPc98FastClockHz;
    defaultBeeperDivisor = 998;  // about 2000.8 Hz
  } else {
    timerClockHz = kPc98SlowClockHz;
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
  r.setAh(kPc98IntervalTimer);
  r.cx = 0xFFFF;
  r.es = kRomSegment;
  r.bx = FindIretInRom();
  DisableInterrupts();
  Intr(kIntTimer, r);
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
    r.setAh(kPc98BeeperOn);
    Intr(kIntPc98Bios, r);
    return;
  }
  SetSpeakerDivisor(divisor);
  PortOut(kIbmSpeakerPort, static_cast<uint8_t>(PortIn(kIbmSpeakerPort) | kIbmSpeakerBits));  // counter gate and speaker on
}

void ToneOff() {
  if (screenInfo.isPc98) {
    Registers r;
    r.setAh(kPc98BeeperOff);
    Intr(kIntPc98Bios, r);
    // The machine's own beep keeps its pitch.
    SetBeeperDivisor(defaultBeeperDivisor);
    return;
  }
  PortOut(kIbmSpeakerPort, static_cast<uint8_t>(PortIn(kIbmSpeakerPort) & ~kIbmSpeakerBits));
}

void Beep() {
  ToneOn(kBeepHz);
  WaitMillis(kBeepMillis);
  ToneOff();
}

void SetBeeperDivisor(uint16_t divisor) {
  PortOut(kPc98TimerControl, kPc98BeeperControl);
  PortOut(kPc98BeeperCounter, static_cast<uint8_t>(divisor));
  PortOut(kPc98BeeperCounter, static_cast<uint8_t>(divisor >> 8));
  PortOut(kPc98IrqMask, static_cast<uint8_t>(PortIn(kPc98IrqMask) & ~kPc98TimerIrqBit));  // let the timer interrupt through
}

void SetSpeakerDivisor(uint16_t divisor) {
  PortOut(kIbmTimerControl, kIbmSpeakerControl);
  PortOut(kIbmSpeakerCounter, static_cast<uint8_t>(divisor));
  PortOut(kIbmSpeakerCounter, static_cast<uint8_t>(divisor >> 8));
}
