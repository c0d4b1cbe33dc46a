// The cursor-report parser on any text. Besides what ASan and UBSan see: a report found
// gives a place within the clamp and takes exactly its own bytes out of the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hosts/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  std::string text = original;
  int col = -1, row = -1;
  if (!FindCursorReport(text, col, row)) {
    fuzz::Check(text == original, "text changed without a report");
    return 0;
  }
  fuzz::Check(col >= 0 && row >= 0 && col < 100000 && row < 100000, "place out of range");
  fuzz::Check(text.size() + 6 <= original.size(), "a report is at least ESC [ n ; n R");
  return 0;
}
