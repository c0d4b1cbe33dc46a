#pragma once
// Text from one encoding to another through glibc's iconv, for tests that need the same
// words in UTF-8 and in CP932.
#include <iconv.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

class Recoder {
 public:
  Recoder(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Recoder() {
    if (ok()) iconv_close(cd_);
  }
  Recoder(const Recoder&) = delete;
  Recoder& operator=(const Recoder&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The text in the other encoding, or nothing when any of it has no form there.
  std::optional<std::string> operator()(std::string_view text) {
    if (!ok()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(text.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(text.data());
    size_t srcLeft = text.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// Bytes as hexadecimal pairs, for messages about bytes that do not print.
inline std::string Hex(std::string_view bytes) {
  std::string out;
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    out += digits;
  }
  return out;
}
