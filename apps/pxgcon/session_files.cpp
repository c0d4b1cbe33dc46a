#include "apps/pxgcon/session_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "hardware/shift_jis.h"
#include "platform/host/text_to_utf8.h"
#include "platform/host/write_fully.h"
#include "platform/machine/machine.h"
#include "platform/runtime/program.h"

namespace {

int logFd = -1;
std::string screenPath;
ExitProcedure screenSavedExitProc = nullptr;

constexpr std::string_view kNoCharacter = "\xC2\xB7";  // U+00B7 for a cell without a character

void AppendHex(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

void WriteLog(const std::string& line) {
  if (logFd >= 0) WriteFully(logFd, line.data(), line.size());
}

std::string SingleByteText(uint8_t b) {
  if ((b >= 0x20 && b <= 0x7E) || IsHalfWidthKatakana(b)) return std::string(SingleByteGlyph(b).text());
  return std::string(kNoCharacter);
}

// IBM: the shadow buffer's bytes, paired as the display pairs them.
std::string IbmRow(const Machine& m, uint16_t row) {
  std::string line;
  const uint16_t columns = m.ScreenColumns();
  for (uint16_t col = 0; col < columns; ++col) {
    const uint8_t b = static_cast<uint8_t>(m.Cell(col, row).code);
    if (IsShiftJisLead(b) && col + 1 < columns) {
      const uint8_t trail = static_cast<uint8_t>(m.Cell(col + 1, row).code);
      if (IsShiftJisTrail(trail)) {
        line += ShiftJisGlyph(b, trail).text();
        ++col;
        continue;
      }
    }
    line += SingleByteText(b);
  }
  return line;
}

// PC-98: JIS codes and single bytes as the terminal shows them.
std::string Pc98Row(const Machine& m, uint16_t row) {
  std::string line;
  const uint16_t columns = m.ScreenColumns();
  for (uint16_t col = 0; col < columns; ++col) {
    const VisibleCell cell = m.Cell(col, row);
    if (cell.code < 0x100) {
      line += SingleByteText(static_cast<uint8_t>(cell.code));
    } else if (cell.part == 0) {
      line += JisGlyph(cell.code).text();
    } else if (cell.part == 1 && col + 1 < columns && m.Cell(col + 1, row).part == 2) {
      line += JisGlyph(cell.code).text();
      ++col;
    } else {
      line += kNoCharacter;  // a half without its other half
    }
  }
  return line;
}

void WriteScreen() {
  exitProc = screenSavedExitProc;
  const std::string dump = ScreenDump();
  const int fd = ::open(screenPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(("pxgcon: " + screenPath).c_str());
    return;
  }
  WriteFully(fd, dump.data(), dump.size());
  ::close(fd);
}

}  // namespace

void OpenSessionLog(const std::string& path) {
  if (logFd >= 0) ::close(logFd);
  logFd = -1;
  if (path.empty()) return;
  logFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) HaltWithMessage(2, "pxgcon: " + path + ": cannot be written");
}

void LogEditedLine() {
  std::string line;
  for (int16_t i = 0; i < EditBuffer.lineLength; ++i) {
    if (i > 0) line += ' ';
    AppendHex(line, EditBuffer.lineBytes[i]);
  }
  line += " ;";
  AppendHex(line, LastTerminator);
  line += '\n';
  WriteLog(line);
}

void LogKeys(const std::vector<uint8_t>& keys) {
  std::string line = "K";
  for (uint8_t k : keys) {
    line += ' ';
    AppendHex(line, k);
  }
  line += '\n';
  WriteLog(line);
}

void WriteScreenAtEnd(const std::string& path) {
  screenPath = path;
  if (path.empty()) return;
  screenSavedExitProc = exitProc;
  exitProc = WriteScreen;
}

std::string ScreenDump() {
  const Machine* m = AttachedMachine();
  if (m == nullptr) return {};
  std::string out;
  for (uint16_t row = 0; row < m->ScreenRows(); ++row) {
    std::string line = m->Family() == MachineFamily::Pc98 ? Pc98Row(*m, row) : IbmRow(*m, row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  const MachineCursor cursor = m->Cursor();
  out += "cursor " + std::to_string(cursor.col) + " " + std::to_string(cursor.row) + "\n";
  return out;
}
