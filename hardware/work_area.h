#pragma once
// Bytes of the BIOS and DOS work areas that the hardware layer reads, each named once.
#include <cstdint>

#include "hardware/services.h"

// PC-98 system area.
constexpr FarPtr kPc98LayoutWordRef{0x0000, 0x0500};  // word: text layout bits
constexpr FarPtr kPc98ClockByteRef{0x0000, 0x0501};   // bit 7: 1,996,800 Hz timer clock
constexpr FarPtr kPc98ModeByteRef{0x0000, 0x053C};
constexpr FarPtr kPc98IntervalCountRef{0x0000, 0x058A};  // word: counted down every 10 ms
// PC-98 DOS work area.
constexpr FarPtr kPc98CursorRowRef{0x0060, 0x0110};
constexpr FarPtr kPc98LastScrollRowRef{0x0060, 0x0112};
constexpr FarPtr kPc98CursorColumnRef{0x0060, 0x011C};
constexpr FarPtr kPc98AttributeRef{0x0060, 0x011D};  // the DOS console's current attribute
// IBM BIOS data area.
constexpr FarPtr kIbmVideoModeRef{0x0040, 0x0049};
constexpr FarPtr kIbmColumnsRef{0x0040, 0x004A};
constexpr FarPtr kIbmCursorColumnRef{0x0040, 0x0050};  // page 0
constexpr FarPtr kIbmLastRowRef{0x0040, 0x0084};

inline uint8_t PeekByteAt(FarPtr at) { return PeekByte(at.segment, at.offset); }
inline uint16_t PeekWordAt(FarPtr at) { return PeekWord(at.segment, at.offset); }
