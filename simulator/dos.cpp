#include "simulator/dos.h"

#include <utility>

#include "simulator/bus.h"
#include "simulator/family_bios.h"

Dos::Dos(PartBus bus, FamilyBios& family, std::vector<ConsoleCursor> cursors)
    : bus_(bus), family_(family), console_(bus, family, std::move(cursors)) {
  bus_.SetService(kIntDos, [this](Registers& regs) { Int21(regs); });
  // The program waits for a key.
  bus_.SetService(kIntDosIdle, [this](Registers&) { bus_.Notify(&MachineObserver::WaitingForKey); });
  bus_.SetService(kIntFastConsole, [this](Registers& regs) {
    uint8_t byte = regs.al();
    console_.Write(&byte, 1);
  });
}

void Dos::Int21(Registers& regs) {
  switch (regs.ah()) {
    case kDosDirectConsole:  // direct console I/O: DL = FFh polls a key, else DL goes out
      if (regs.dl() == kDosPollKey) {
        std::optional<uint8_t> key = ReadConsoleKey();
        if (!key) {
          bus_.AskHostForKeys();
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

// PushKey bytes first, then the keyboard: the rest of the last key, then its buffer.
std::optional<uint8_t> Dos::ReadConsoleKey() {
  if (!keys_.empty()) {
    uint8_t code = keys_.front();
    keys_.pop_front();
    return code;
  }
  return family_.ReadConsoleByte();
}
