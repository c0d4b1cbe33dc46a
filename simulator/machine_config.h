#pragma once
// What a machine is built as: its family, its screen and the start values of its work
// areas. Apart from the machine itself, so that a program that only starts one needs none
// of the machine's insides.
#include <cstdint>
#include <optional>

enum class MachineFamily : uint8_t { Pc98, IbmDosV, Neither };
enum class Pc98TextLayout : uint8_t { A000, E000, BiosText };

// Which work areas' cursor bytes the DOS console moves when it writes.
enum class ConsoleCursorBytes : uint8_t {
  Family,  // the family's own (none on a machine of neither family)
  None,    // nothing moves: detection must fail
  Both,    // IBM 0040:0050 and PC-98 0060:011C both move: PC-98 must be taken first
};

struct MachineConfig {
  MachineFamily family = MachineFamily::IbmDosV;
  Pc98TextLayout layout = Pc98TextLayout::A000;  // PC-98 only
  uint8_t columns = 80;                          // IBM: any size; PC-98: always 80
  uint8_t rows = 25;                             // rows the console may use
  uint8_t cursorCol = 0;
  uint8_t cursorRow = 0;
  bool pc98FastClock = false;  // PC-98: bit 7 of 0000:0501 (timer clock 1,996,800 Hz)
  uint8_t startAttribute = 0x07;  // IBM: attribute of the cells at start
  uint16_t startCursorShape = 0x0607;  // IBM

  uint8_t ibmVideoMode = 0x03;             // IBM: byte 0040:0049
  uint8_t pc98StartAttribute = 0xE1;       // PC-98: 0060:011D and the planes' attributes
  std::optional<uint16_t> pc98LayoutWord;  // PC-98: word 0000:0500 instead of the layout's own
                                           // (bit 15 still follows pc98FastClock)
  bool pc98ModeBit = false;    // PC-98: bit 0 of 0000:053C
  bool pc98CrtBit4 = false;    // PC-98: bit 4 of AL returned by INT 18h AH=0Bh
  ConsoleCursorBytes consoleCursorBytes = ConsoleCursorBytes::Family;
  bool consoleMarksDamage = false;  // DOS console writes also mark damage (hosts without raw output)

  uint32_t serviceStepMicros = 1;  // virtual clock: advance per service call
  bool realClock = false;          // hosts: a monotonic clock instead of the virtual one
  bool keepLogs = true;            // record every Intr and port write
  bool pc98KeyLineShown = true;    // PC-98: the DOS function-key line at start, as DOS starts
};
