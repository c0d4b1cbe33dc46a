#pragma once
// Character width conversion of Shift-JIS texts: half width to full width and back.
#include "platform/runtime/str255.h"

// Every single-byte character becomes its full-width code, voiced kana pairs join.
Str255 ToFullWidth(const Str255& text);
// Full-width characters with a single-byte counterpart become that counterpart.
Str255 ToHalfWidth(const Str255& text);
// True when the first program parameter is exactly "/H".
bool HalfWidthRequested();
