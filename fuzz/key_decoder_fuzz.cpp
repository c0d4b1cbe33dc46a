// The terminal key decoder on any bytes, cut into reads at places the input chooses, as a
// terminal and without one. Besides what ASan and UBSan see:
//   - the keys do not depend on how the bytes were cut into reads;
//   - after Flush nothing is held;
//   - every key maps to machine keys of its family without a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hosts/key_decoder.h"
#include "hosts/key_map.h"

namespace {

std::vector<TerminalKey> Decode(const uint8_t* data, size_t size, bool timed, size_t step) {
  KeyDecoder decoder(timed);
  std::vector<TerminalKey> keys;
  for (size_t at = 0; at < size; at += step) decoder.Feed(data + at, size - at < step ? size - at : step, keys);
  decoder.Flush(keys);
  fuzz::Check(!decoder.Holding(), "something held after Flush");
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 7;  // the first byte chooses the size of the reads
  ++data;
  --size;
  for (bool timed : {true, false}) {
    const std::vector<TerminalKey> whole = Decode(data, size, timed, size + 1);
    fuzz::Check(Decode(data, size, timed, step) == whole, "keys depend on how the reads were cut");
    std::vector<MachineKey> mapped;
    for (const TerminalKey& k : whole) {
      MapTerminalKey(MachineFamily::IbmDosV, k, mapped);
      MapTerminalKey(MachineFamily::Pc98, k, mapped);
    }
  }
  std::string sequence(reinterpret_cast<const char*>(data), size);
  ModifierReport held;
  std::vector<TerminalKey> keys;
  DecodeSequence(sequence, held, keys);
  return 0;
}
