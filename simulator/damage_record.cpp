/*
 * Keeps one inclusive column span per row, which marks widen and Take hands over and empties;
 * Reset sizes the rows first.
 */
#include "simulator/damage_record.h"

#include <algorithm>

namespace {
constexpr uint16_t kClean = 0xFFFF;
}

void DamageRecord::Reset(uint16_t columns, uint16_t rows) {
  columns_ = columns;
  rows_ = rows;
  // Rounded up because a truncated scale would put cell 80 of 80 columns in row 0.
  rowScale_ = columns == 0 ? 0 : ((uint64_t{1} << 32) + columns - 1) / columns;
  first_.assign(rows, kClean);
  last_.assign(rows, 0);
  any_ = false;
}

void DamageRecord::MarkRows(uint32_t row, uint32_t col, uint32_t count) {
  if (columns_ == 0) return;
  for (; count > 0 && row < rows_; ++row, col = 0) {
    // At 80 columns, 100 cells from column 70 run 10, 80, 10.
    const uint32_t run = std::min<uint32_t>(count, columns_ - col);
    MarkSpan(row, col, col + run - 1);
    count -= run;
  }
}

std::vector<DamageSpan> DamageRecord::Take() {
  std::vector<DamageSpan> spans;
  if (!any_) return spans;
  for (uint16_t row = 0; row < first_.size(); ++row) {
    if (first_[row] > last_[row]) continue;
    spans.push_back({row, first_[row], last_[row]});
    first_[row] = kClean;
    last_[row] = 0;
  }
  any_ = false;
  return spans;
}
