#pragma once
// The machine's map: every address, interrupt and function number, and I/O port that the
// system and the simulated machines share, each named once. Depends on nothing, so the
// hardware layer and the machine behind the services include the same facts. The keys'
// numbers and scan codes are in base/key_numbers.h.
#include <cstdint>

// A real-mode address.
struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};

// --- interrupts ---------------------------------------------------------------------
constexpr uint8_t kIntKeyboard = 0x09;      // IBM: keyboard event (IRQ 1)
constexpr uint8_t kIntIbmVideo = 0x10;      // IBM video BIOS
constexpr uint8_t kIntIbmKeyboard = 0x16;   // IBM keyboard BIOS
constexpr uint8_t kIntPc98Bios = 0x18;      // PC-98 keyboard, display and beeper BIOS
constexpr uint8_t kIntTimer = 0x1C;         // IBM: user timer tick; PC-98: interval timer BIOS
constexpr uint8_t kIntDos = 0x21;           // DOS function call
constexpr uint8_t kIntDosIdle = 0x28;       // DOS idle: called while a program waits for a key
constexpr uint8_t kIntFastConsole = 0x29;   // DOS fast console output, AL = byte
constexpr uint8_t kIntPc98DosExt = 0xDC;    // PC-98 DOS extension: cursor, programmable keys

// INT 10h, AH =
constexpr uint8_t kIbmSetCursorShape = 0x01;  // CX = shape
constexpr uint8_t kIbmSetCursor = 0x02;       // DH,DL = row, column
constexpr uint8_t kIbmGetCursor = 0x03;       // DH,DL and CX out
constexpr uint8_t kIbmScrollUp = 0x06;        // AL lines, BH fill, CH,CL to DH,DL
constexpr uint8_t kIbmScrollDown = 0x07;
constexpr uint8_t kIbmReadCell = 0x08;        // AL character, AH attribute under the cursor
constexpr uint8_t kIbmGetShadowBuffer = 0xFE; // ES:DI in and out
constexpr uint8_t kIbmRefreshShadow = 0xFF;   // ES:DI first cell, CX cells
// INT 16h, AH =
constexpr uint8_t kIbmReadKey = 0x00;
constexpr uint8_t kIbmKeyStatus = 0x01;
constexpr uint8_t kIbmShiftFlags = 0x02;
constexpr uint8_t kIbmExtShiftFlags = 0x12;
// INT 18h, AH =
constexpr uint8_t kPc98ShiftKeys = 0x02;      // AL = shift keys
constexpr uint8_t kPc98CrtMode = 0x0B;        // AL, bit 4 tested by detection
constexpr uint8_t kPc98BeeperOn = 0x17;
constexpr uint8_t kPc98BeeperOff = 0x18;
constexpr uint8_t kPc98TextPlanes = 0x25;     // AL = 01h: DX segment, CX to the attributes
constexpr uint8_t kPc98TextPlanesWhere = 0x01; // its AL
constexpr uint8_t kPc98BlockCopied = 0x26;
constexpr uint8_t kPc98RectOp = 0x27;         // clear or scroll a rectangle
constexpr uint8_t kPc98WriteCell = 0x28;      // AL attribute, BX offset, DX code
// INT 1Ch on PC-98, AH =
constexpr uint8_t kPc98IntervalTimer = 0x02;  // CX count of 10 ms, ES:BX routine
// INT 21h, AH =
constexpr uint8_t kDosDirectConsole = 0x06;   // DL = FFh polls a key, else DL goes out
constexpr uint8_t kDosPollKey = 0xFF;         // the DL of a poll
// INT DCh, CL =
constexpr uint8_t kDcGetKeys = 0x0C;          // AX = 0 all keys, 1-31 one key; DS:DX buffer
constexpr uint8_t kDcSetKeys = 0x0D;
constexpr uint8_t kDcConsole = 0x10;          // AH = kDcSetCursor: DH,DL = row, column
constexpr uint8_t kDcSetCursor = 0x03;

// --- ports --------------------------------------------------------------------------
// IBM
constexpr uint16_t kIbmTimerCounter0 = 0x40;  // counters 0-2 at 40h-42h
constexpr uint16_t kIbmSpeakerCounter = 0x42;
constexpr uint16_t kIbmTimerControl = 0x43;
constexpr uint16_t kIbmSpeakerPort = 0x61;  // bit 0 counter 2 gate, bit 1 speaker on
constexpr uint8_t kIbmSpeakerBits = 0x03;
constexpr uint8_t kIbmSpeakerControl = 0xB6;  // counter 2, low then high, mode 3, binary
// PC-98
constexpr uint16_t kPc98IrqMask = 0x02;       // bit 0: timer interrupt masked
constexpr uint16_t kPc98GdcParam = 0x60;
constexpr uint16_t kPc98GdcCommand = 0x62;
constexpr uint8_t kGdcCursorForm = 0x4B;      // then three parameters
constexpr uint16_t kPc98TimerCounter0 = 0x3FD9;  // counters 0-2 at 3FD9h, 3FDBh, 3FDDh
constexpr uint16_t kPc98BeeperCounter = 0x3FDB;
constexpr uint16_t kPc98TimerControl = 0x3FDF;
constexpr uint8_t kPc98BeeperControl = 0x76;  // counter 1, low then high, mode 3, binary

// --- memory -------------------------------------------------------------------------
// IBM BIOS data area.
constexpr uint16_t kIbmBiosDataSegment = 0x0040;
constexpr FarPtr kIbmShiftStateRef{0x0040, 0x0017};     // right/left Shift bits 0/1, Ctrl 2, Alt 3
constexpr FarPtr kIbmShiftStateExtRef{0x0040, 0x0018};
constexpr uint8_t kIbmShiftKeys = 0x03;                 // 0040:0017: right or left Shift
constexpr uint8_t kIbmCtrlKey = 0x04;
constexpr uint8_t kIbmAltKey = 0x08;
constexpr FarPtr kIbmKeyHeadRef{0x0040, 0x001A};        // word: offset of the oldest key
constexpr FarPtr kIbmKeyTailRef{0x0040, 0x001C};        // word: offset of the next free place
constexpr uint16_t kIbmKeyBufferStart = 0x001E;         // 16 words, one always free: 15 keys
constexpr uint16_t kIbmKeyBufferEnd = 0x003E;
constexpr FarPtr kIbmVideoModeRef{0x0040, 0x0049};
constexpr FarPtr kIbmColumnsRef{0x0040, 0x004A};
constexpr FarPtr kIbmCursorColumnRef{0x0040, 0x0050};   // page 0; page n at +2n
constexpr FarPtr kIbmCursorRowRef{0x0040, 0x0051};
constexpr FarPtr kIbmCursorShapeRef{0x0040, 0x0060};    // word: end line low, start line high
constexpr FarPtr kIbmTimerTicksRef{0x0040, 0x006C};     // dword, one per timer tick
constexpr FarPtr kIbmLastRowRef{0x0040, 0x0084};
// PC-98 system area.
constexpr FarPtr kPc98LayoutWordRef{0x0000, 0x0500};    // word: text layout bits
constexpr FarPtr kPc98ClockByteRef{0x0000, 0x0501};     // bit 7: 1,996,800 Hz timer clock
constexpr FarPtr kPc98ShiftStateRef{0x0000, 0x053A};
constexpr uint8_t kPc98ShiftKey = 0x01;                 // 0000:053A
constexpr uint8_t kPc98CtrlKey = 0x10;
constexpr FarPtr kPc98ModeByteRef{0x0000, 0x053C};
constexpr FarPtr kPc98IntervalCountRef{0x0000, 0x058A}; // word: counted down every 10 ms
// PC-98 DOS work area.
constexpr uint16_t kPc98DosSegment = 0x0060;
constexpr FarPtr kPc98CursorRowRef{0x0060, 0x0110};
constexpr FarPtr kPc98KeyLineStateRef{0x0060, 0x0111};  // non-zero: the function-key line is shown
constexpr FarPtr kPc98LastScrollRowRef{0x0060, 0x0112}; // 23 with the key line, 24 without
constexpr FarPtr kPc98LeadPendingRef{0x0060, 0x0115};   // 1: a lead byte waits for its trail
constexpr FarPtr kPc98LeadByteRef{0x0060, 0x0116};      // the waiting lead byte
constexpr FarPtr kPc98CursorColumnRef{0x0060, 0x011C};
constexpr FarPtr kPc98AttributeRef{0x0060, 0x011D};     // the DOS console's current attribute
// Text memory.
constexpr uint16_t kIbmTextSegment = 0xB800;    // what the program passes to AH=FEh
constexpr uint16_t kPc98TextSegmentA000 = 0xA000;
constexpr uint16_t kPc98AttrSegmentA000 = 0xA200;
constexpr uint16_t kPc98TextSegmentE000 = 0xE000;
constexpr uint16_t kPc98AttrSegmentE000 = 0xE200;
// The program's buffers that a service reads or fills through DS:DX (the PC-98 key service's
// 16-byte key and 560-byte record) lie here in the machine's memory.
constexpr FarPtr kProgramServiceBufferRef{0x1000, 0x0000};
constexpr uint16_t kProgramServiceBufferBytes = 0x0400;
// ROM: the search for an IRET starts at F000:0001.
constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kRomSearchStart = 0x0001;
constexpr uint8_t kIretOpcode = 0xCF;
// The interrupt vector table at 0000:0000, offset first.
constexpr uint16_t kVectorSegment = 0x0000;
constexpr uint16_t VectorOffset(uint8_t number) { return static_cast<uint16_t>(number * 4u); }
// PC-98 layout word 0000:0500 and clock byte 0000:0501.
constexpr uint16_t kPc98LayoutMask = 0x3801;      // the bits detection looks at
constexpr uint16_t kPc98LayoutBiosText = 0x3000;  // exactly this under the mask: BIOS text mode
constexpr uint16_t kPc98LayoutE000 = 0x0800;      // text at E000h
constexpr uint16_t kPc98LayoutFastClock = 0x8000; // bit 7 of 0000:0501 as seen in the word
constexpr uint8_t kPc98FastClockBit = 0x80;       // 0000:0501: 1,996,800 Hz timer clock
constexpr uint8_t kPc98ModeBit = 0x01;            // 0000:053C
constexpr uint8_t kPc98CrtBit4 = 0x10;            // INT 18h AH=0Bh: AL bit tested by detection
constexpr uint8_t kPc98TimerIrqBit = 0x01;        // port 02h: timer interrupt masked
// PC-98 text screen.
constexpr uint8_t kPc98Columns = 80;
constexpr uint8_t kPc98ScreenRows = 25;

// --- the simulated machine's own places -----------------------------------------------
constexpr uint16_t kIbmShadowSegment = 0x7000;      // where INT 10h AH=FEh puts the shadow buffer
constexpr uint16_t kIbmShadowOffset = 0x0100;
constexpr uint16_t kPc98BiosTextSegment = 0x2000;   // INT 18h AH=25h AL=01h: DX
constexpr uint16_t kPc98BiosAttrDistance = 0x2000;  // and CX
constexpr uint16_t kRomFirstIret = 0x0003;          // first IRET from F000:0001
constexpr uint16_t kBiosEntryOffset = 0x0100;       // vector n starts at F000:0100+n, an IRET
constexpr uint16_t kHandlerSegment = 0xF800;        // the program's handlers at F800:index

// --- clocks ---------------------------------------------------------------------------
constexpr uint32_t kIbmTimerClockHz = 1193180;
constexpr uint32_t kPc98FastClockHz = 1996800;
constexpr uint32_t kPc98SlowClockHz = 2457600;
constexpr uint32_t kIbmTickMicros = 54925;  // INT 1Ch, 18.2 per second
constexpr uint32_t kPc98IntervalMicros = 10000;

// Flags of an interrupt's register block.
constexpr uint16_t kCarryFlag = 0x0001;
constexpr uint16_t kZeroFlag = 0x0040;
constexpr uint16_t kDirectionFlag = 0x0400;
