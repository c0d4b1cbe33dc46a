#pragma once
// Character width conversion of Shift-JIS texts: half width to full width and back.
#include "platform/runtime/str255.h"

// Every single-byte character becomes its full-width code, voiced kana pairs join. What
// does not fit 255 bytes is dropped, a whole character at a time; cut, when given, tells
// whether anything was.
Str255 ToFullWidth(const Str255& text, bool* cut = nullptr);
// Full-width characters with a single-byte counterpart become that counterpart.
Str255 ToHalfWidth(const Str255& text);
// True when the program's first parameter that is no option is exactly "/H".
bool HalfWidthRequested();
