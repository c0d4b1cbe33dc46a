// The machine services, served by the attached machine. Without one they do nothing.
#include "base/services.h"

#include "simulator/machine.h"

namespace {
// Every service below tests this one pointer anew on each call, so a machine can be swapped or
// detached between calls. It is borrowed: nothing here deletes it.
Machine* attached = nullptr;
}

// Null detaches. The former pointer is overwritten, so a caller that wants it back must read
// AttachedMachine() first.
void AttachMachine(Machine* machine) { attached = machine; }
Machine* AttachedMachine() { return attached; }

void Intr(uint8_t number, Registers& regs) {
  if (attached) attached->Intr(number, regs);
}

// With no machine each bit reads as 1, unlike the memory reads below, which give 0.
uint8_t PortIn(uint16_t port) { return attached ? attached->PortIn(port) : 0xFF; }

void PortOut(uint16_t port, uint8_t value) {
  if (attached) attached->PortOut(port, value);
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  return attached ? attached->PeekByte(segment, offset) : 0;
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  if (attached) attached->PokeByte(segment, offset, value);
}

// The word is asked for whole, not built from two PeekByte calls, so the machine decides how
// offset FFFFh is handled.
uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return attached ? attached->PeekWord(segment, offset) : 0;
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  if (attached) attached->PokeWord(segment, offset, value);
}

void MoveMemoryWords(FarPtr source, FarPtr destination, uint16_t words) {
  if (attached) attached->MoveMemoryWords(source, destination, words);
}

FarPtr GetIntVec(uint8_t number) { return attached ? attached->GetIntVec(number) : FarPtr{}; }

void SetIntVec(uint8_t number, FarPtr handler) {
  if (attached) attached->SetIntVec(number, handler);
}

FarPtr HandlerAddress(InterruptHandler handler) {
  return attached ? attached->HandlerAddress(handler) : FarPtr{};
}

void CallInterruptCode(FarPtr code) {
  if (attached) attached->CallInterruptCode(code);
}

// No state is kept here: a call made while detached does not carry over to a machine attached
// later.
void DisableInterrupts() {
  if (attached) attached->DisableInterrupts();
}

void EnableInterrupts() {
  if (attached) attached->EnableInterrupts();
}

void WriteConsoleDevice(const uint8_t* bytes, size_t count) {
  if (attached) attached->WriteConsoleDevice(bytes, count);
}
