#pragma once
// Bytes typed on a terminal as the machine's key codes: a plain byte is its own code, a
// function or cursor key's escape sequence is 0 followed by the key's scan code (F1 is 0,
// 3Bh), and a character typed in UTF-8 becomes its Shift-JIS bytes. A lone ESC looks like
// the start of a sequence; the host tells it apart by waiting briefly and then calling Flush.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Scan codes of the keys that terminals send as sequences, by modifier.
struct SequenceKey {
  char final;       // the sequence's last byte
  uint8_t number;   // for final '~': the first parameter; else 0
  uint8_t plain, shift, ctrl, alt;
};

class KeyDecoder {
 public:
  // Complete keys are appended to `keys` in the order typed.
  void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& keys);
  void Feed(const std::string& bytes, std::vector<uint8_t>& keys) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  }
  // Nothing more came: a held ESC is the Escape key, a held fragment is typed as it is.
  void Flush(std::vector<uint8_t>& keys);
  // A sequence or character is incomplete.
  bool Holding() const { return !held_.empty(); }
  void Reset() { held_.clear(); }

 private:
  void Take(uint8_t byte, std::vector<uint8_t>& keys);
  bool TryEscape(std::vector<uint8_t>& keys);
  bool TryUtf8(std::vector<uint8_t>& keys);

  std::string held_;
};

// The scan code of a complete CSI or SS3 sequence (ESC excluded, e.g. "[15~", "OP",
// "[1;5D"); 0 when it names no key the machine has.
uint8_t ScanCodeOfSequence(const std::string& sequence);
