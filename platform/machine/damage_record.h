#pragma once
// Which cells of the screen changed since a host last looked: per row the first and last
// column, so that a host redraws spans instead of the screen.
#include <cstdint>
#include <vector>

// Cells of one row that changed since the damage was last taken (columns inclusive).
struct DamageSpan {
  uint16_t row = 0;
  uint16_t first = 0;
  uint16_t last = 0;
  friend bool operator==(const DamageSpan&, const DamageSpan&) = default;
};

class DamageRecord {
 public:
  void Reset(uint16_t columns, uint16_t rows);
  // Outside the screen: nothing. Inline: every cell shown passes here.
  void Mark(uint16_t col, uint16_t row) {
    if (col >= columns_ || row >= first_.size()) return;
    if (col < first_[row]) first_[row] = col;
    if (col > last_[row]) last_[row] = col;
    any_ = true;
  }
  std::vector<DamageSpan> Take();         // and forget it
  bool Any() const { return any_; }

 private:
  uint16_t columns_ = 0;
  std::vector<uint16_t> first_, last_;  // per row; first > last when clean
  bool any_ = false;
};
