/*
 * Strings go out byte by byte, one interrupt each.
 */
#include "hardware/escape_writer.h"

#include "base/services.h"

void PutSystemString(const Str255& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    Registers r;
    r.setAl(s[i]);
    Intr(kIntFastConsole, r);
  }
}

void PutEscapeSequence(const Str255& s) {
  // Sent apart: ESC plus a full 255-byte s exceeds one Str255.
  PutSystemString(Str255("\x1B"));
  PutSystemString(s);
}
