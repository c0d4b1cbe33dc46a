#pragma once
// Reading a named place of the machine's map.
#include <cstdint>

#include "hardware/machine_map.h"
#include "hardware/services.h"

inline uint8_t PeekByteAt(FarPtr at) { return PeekByte(at.segment, at.offset); }
inline uint16_t PeekWordAt(FarPtr at) { return PeekWord(at.segment, at.offset); }
