#pragma once
// PutChar: every character of the console reaches the screen through it. It pairs
// Shift-JIS lead and trail bytes, moves a two-cell character that does not fit at a row's
// end to the next row (the last column gets the filler), carries out BEL, BS, TAB, LF, CR
// and 1Ah, and under breakCheck looks for Ctrl-S and Ctrl-C after each byte. It moves only
// the console cursor; the caller places the hardware cursor after a run of characters.
#include <cstddef>
#include <cstdint>

#include "base/machine_map.h"
#include "hardware/screen_info.h"

// What the last column of a row holds when a two-cell character moved on.
constexpr uint8_t fillerCode = 0x7F;

// IBM: the pending lead byte lives in two bytes of the console's own.
constexpr FarPtr kOwnLeadPendingRef{kProgramDataSegment, 2};
constexpr FarPtr kOwnLeadByteRef{kProgramDataSegment, 3};

void PutChar(uint8_t ch);
// The first bytes of `bytes` as PutChar puts them one by one, the break check after each
// included; a run of single-byte characters within the row is drawn at once. How many
// were taken (at least one; count > 0).
size_t PutRun(const uint8_t* bytes, size_t count);

// The pending-lead flag (1: a lead byte waits) and the waiting byte, where the console's
// references point.
uint8_t LeadPending();
void SetLeadPending(uint8_t value);
