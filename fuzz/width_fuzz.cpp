// Both width conversions on any text of up to 255 bytes. Besides what ASan and UBSan see:
//   - ToFullWidth gives one or two bytes per byte read, up to the 255 that fit;
//   - ToHalfWidth never lengthens a text, gives at least one byte per character, and a
//     second pass changes nothing (everything it produces is single-byte, so nothing of
//     its output is a character it would convert).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/width_conversion.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Str255 text(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t n = text.size();

  const Str255 full = ToFullWidth(text);
  fuzz::Check(full.size() <= Str255::kCapacity, "full width longer than 255");
  fuzz::Check(full.size() >= n, "full width shorter than its text");
  fuzz::Check(full.size() <= (2 * n < 255 ? 2 * n : 255), "full width more than two bytes per byte");

  const Str255 half = ToHalfWidth(text);
  fuzz::Check(half.size() <= n, "half width longer than its text");
  fuzz::Check(half.size() >= (n + 1) / 2, "half width lost a character");
  fuzz::Check(ToHalfWidth(half) == half, "half width of a half-width text changed it");

  // Back from full width: still within the limits, whatever the first pass cut.
  const Str255 back = ToHalfWidth(full);
  fuzz::Check(back.size() <= full.size(), "half width of full width grew");
  return 0;
}
