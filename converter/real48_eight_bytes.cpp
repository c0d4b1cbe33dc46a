// The reader of one value at a place in a line: the eight-byte way, else the byte-at-a-time one.
#include "converter/real48.h"
#include "converter/real48_eight_bytes.h"
#include "converter/real48_internal.h"

namespace real48_internal {

const char* ReadPrefixAnyNumber(const char* p, const char* end, Real48& value) {
  if (!ReadAnyNumber(p, end, value)) value = Zero();
  return p;
}

}  // namespace real48_internal

using namespace real48_internal;

const char* ParseReal48Prefix(const char* begin, const char* end, Real48& value) {
  return ReadPrefix(begin, end, begin != end && EndStopsNumbers(end), value);
}
