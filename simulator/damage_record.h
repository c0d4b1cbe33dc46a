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
  // count cells from the cell numbered first, row after row; cells past the screen: nothing.
  // Inline for the common run inside one row (a character shown).
  void MarkCells(uint32_t first, uint32_t count) {
    const uint32_t row = RowOf(first), col = first - row * columns_;
    if (count == 0 || row >= rows_ || col + count > columns_) return MarkRows(row, col, count);
    MarkSpan(row, col, col + count - 1);
  }
  std::vector<DamageSpan> Take();         // and forget it
  bool Any() const { return any_; }

 private:
  // The rounded-up scale gives the exact quotient for every cell number below 2^16.
  uint32_t RowOf(uint32_t cell) const {
    if (cell < 0x10000) return static_cast<uint32_t>((cell * rowScale_) >> 32);
    return columns_ == 0 ? 0 : cell / columns_;
  }
  void MarkSpan(uint32_t row, uint32_t firstCol, uint32_t lastCol) {
    uint16_t& first = first_.data()[row];
    uint16_t& last = last_.data()[row];
    if (firstCol < first) first = static_cast<uint16_t>(firstCol);
    if (lastCol > last) last = static_cast<uint16_t>(lastCol);
    any_ = true;
  }
  void MarkRows(uint32_t row, uint32_t col, uint32_t count);
  uint16_t columns_ = 0;
  uint16_t rows_ = 0;
  uint64_t rowScale_ = 0;  // 2^32 / columns, rounded up: a cell's row by one multiplication
  std::vector<uint16_t> first_, last_;  // per row; first > last when clean
  bool any_ = false;
};
