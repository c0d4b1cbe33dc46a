#pragma once
// Bytes straight to the DOS console's fast output, past the window and the console cursor:
// the escape sequences that switch PC-98 screen features.
#include "runtime/str255.h"

void PutSystemString(const Str255& s);
// ESC, then s.
void PutEscapeSequence(const Str255& s);
