/*
 * Builds the text row by row: AnsiRow first finds where the visible part ends, then walks the
 * cells, carrying the current style along.
 */
#include "platform/picture/ansi_picture.h"

#include "platform/host/screen_renderer.h"

namespace {

std::string AnsiRow(const ScreenSnapshot& screen, int row) {
  // The last cell that shows anything: a character, or a ground the terminal lacks.
  int end = screen.columns;
  while (end > 0) {
    const SnapshotCell& cell = screen.at(end - 1, row);
    const TermStyle style = StyleOf(screen.family, cell.attr);
    const bool blank = cell.part == 0 && (cell.codePoint == ' ' || style.secret);
    // A space that is coloured, reversed or underlined still shows, so it stops the trim.
    if (!(blank && style.bg == -1 && !style.reverse && !style.underline)) break;
    --end;
  }
  std::string line;
  TermStyle current;
  for (int col = 0; col < end; ++col) {
    const SnapshotCell& cell = screen.at(col, row);
    // The left half already stands for both columns.
    if (cell.part == 2) continue;
    const TermStyle style = StyleOf(screen.family, cell.attr);
    AppendSgr(line, current, style);
    current = style;
    if (style.secret) line.append(cell.part == 1 ? 2 : 1, ' ');
    else line += cell.text.text();
  }
  // The next row starts from a default TermStyle, so this one must end in it.
  AppendSgr(line, current, TermStyle{});
  return line;
}

}  // namespace

std::string AnsiPicture(const ScreenSnapshot& screen) {
  std::string out;
  for (int row = 0; row < screen.rows; ++row) out += AnsiRow(screen, row) + '\n';
  return out;
}
