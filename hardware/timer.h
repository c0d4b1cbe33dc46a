#pragma once
// A millisecond wait and a 1760 Hz beep of 80 ms, on each machine's own timer.
#include <cstdint>

#include "base/services.h"
#include "hardware/screen_info.h"

extern uint16_t tickMillis;        // 10 on PC-98, 55 on IBM
extern FarPtr tickCounterRef;      // the word that goes down by one per tick
extern uint16_t tickCountdown;     // IBM: decremented by TimerTick
extern FarPtr savedTimerVector;    // IBM: the INT 1Ch handler before the console's start
extern uint32_t timerClockHz;      // input clock of the tone counter
extern uint16_t defaultBeeperDivisor;  // PC-98: put back into the beeper counter after a tone

// IBM: tickCountdown, one of the program's own variables (see kProgramDataSegment).
constexpr FarPtr kTickCountdownRef{kProgramDataSegment, 1};

void InitClockConstants();
// IBM, on INT 1Ch: the previous handler first, then one tick off the count.
void TimerTick();
void StartTickCounter();
uint16_t ElapsedTicks();
void WaitMillis(uint16_t ms);
void ToneOn(uint16_t frequency);
void ToneOff();
void Beep();
void SetBeeperDivisor(uint16_t divisor);
void SetSpeakerDivisor(uint16_t divisor);
