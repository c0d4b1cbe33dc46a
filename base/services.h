#pragma once
// Every machine service the system calls, as functions: interrupt calls with a register
// block, port in and out, bytes and words at segment:offset, interrupt vectors. Nothing
// else of the machine is visible to the system's code.
#include <cstddef>
#include <cstdint>

#include "base/machine_map.h"

// Register block of an interrupt call, in the order of ScreenInfo's biosRegs.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  static void SetLow(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
  static void SetHigh(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { SetLow(ax, v); }
  void setAh(uint8_t v) { SetHigh(ax, v); }
  void setBl(uint8_t v) { SetLow(bx, v); }
  void setBh(uint8_t v) { SetHigh(bx, v); }
  void setCl(uint8_t v) { SetLow(cx, v); }
  void setCh(uint8_t v) { SetHigh(cx, v); }
  void setDl(uint8_t v) { SetLow(dx, v); }
  void setDh(uint8_t v) { SetHigh(dx, v); }
};
static_assert(sizeof(Registers) == 20, "ten 16-bit registers");


// Software interrupt: the registers go in and come back as the service left them.
void Intr(uint8_t number, Registers& regs);

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

uint8_t PeekByte(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
// A block of words copied as one string move (REP MOVSW): within one segment a move to a
// higher offset runs backwards, so an overlapping move comes out right. Offsets wrap
// within their segments.
void MoveMemoryWords(FarPtr source, FarPtr destination, uint16_t words);

// Interrupt vectors.
FarPtr GetIntVec(uint8_t number);
void SetIntVec(uint8_t number, FarPtr handler);

// The program's own interrupt handlers get a code address that a vector can hold.
using InterruptHandler = void (*)();
FarPtr HandlerAddress(InterruptHandler handler);
// Calls the code at a vector's address the way an interrupt would (flags pushed first).
void CallInterruptCode(FarPtr code);

void DisableInterrupts();
void EnableInterrupts();

// The DOS device "CON" opened for writing: each byte reaches the screen at once.
void WriteConsoleDevice(const uint8_t* bytes, size_t count);

// A named place of the machine's map.
inline uint8_t PeekByteAt(FarPtr at) { return PeekByte(at.segment, at.offset); }
inline uint16_t PeekWordAt(FarPtr at) { return PeekWord(at.segment, at.offset); }
inline void PokeByteAt(FarPtr at, uint8_t value) { PokeByte(at.segment, at.offset, value); }
inline void PokeWordAt(FarPtr at, uint16_t value) { PokeWord(at.segment, at.offset, value); }
