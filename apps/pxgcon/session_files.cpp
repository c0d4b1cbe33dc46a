/*
 * Keeps what a session leaves behind: a log written line by line, a screen written once by an exit
 * procedure, and a recording that the hosts fill. File-level variables hold the state, so there is
 * one of each per process. The files are opened before the host starts, and WriteScreenAtEnd needs
 * the screen file open already. A failed create or write ends the program through FileFailed, but
 * FinishRecording, which runs last, returns false instead.
 */
#include "apps/pxgcon/session_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "base/shift_jis.h"
#include "console/console.h"
#include "hosts/screen_renderer.h"
#include "hosts/session_recording.h"
#include "simulator/machine.h"
#include "picture/screen_file.h"
#include "runtime/program.h"
#include "runtime/write_whole.h"

namespace {

int logFd = -1;
std::string logPath;
int screenFd = -1;
std::string screenPath;
ScreenForm screenForm = ScreenForm::Text;
ExitProcedure screenSavedExitProc = nullptr;
SessionRecording recording;
std::string recordingPath;

constexpr std::string_view kNoCharacter = "\xC2\xB7";  // U+00B7 for a cell without a character

void AppendHex(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

// Ends the program with exit code 2 and the file's name and the reason on standard error.
[[noreturn]] void FileFailed(const std::string& path, int err) {
  HaltWithMessage(2, ProgramName() + ": " + path + ": " + std::strerror(err));
}

// A file the session was asked for is created or emptied, or the program ends.
int CreateFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0644);
  if (fd < 0) FileFailed(path, errno);
  return fd;
}

void WriteLog(const std::string& line) {
  if (logFd < 0) return;
  if (const int err = WriteWhole(logFd, line)) FileFailed(logPath, err);
}

// One row as the display pairs its cells (the renderer's pairing); a cell that holds no
// character (a control code, 7Fh, a half without its other half) is shown as U+00B7.
std::string RowText(const Machine& m, uint16_t row) {
  const uint16_t columns = m.ScreenColumns();
  std::vector<VisibleCell> cells(columns);
  for (uint16_t col = 0; col < columns; ++col) cells[col] = m.Cell(col, row);
  std::vector<ScreenCell> paired(columns);
  PairCells(m.Family(), cells.data(), columns, paired.data());
  std::string line;
  for (uint16_t col = 0; col < columns; ++col) {
    const ScreenCell& cell = paired[col];
    if (cell.part == 2) continue;  // drawn with its left half
    // PairCells leaves part 0 on a half without a partner, while the machine's own cell still has
    // another part; that difference gives it away.
    const bool loneHalf = cell.part == 0 && cells[col].part != 0;
    // Below 100h, 41h passes while 1Fh and 7Fh do not; codes from 100h up are not tested.
    const bool noCharacter =
        cell.code < 0x100 && !(cell.code >= 0x20 && cell.code <= 0x7E) && !IsHalfWidthKatakana(cell.code);
    if (loneHalf || (cell.part == 0 && noCharacter)) {
      line += kNoCharacter;
      continue;
    }
    // Reading col + 1 relies on PairCells giving part 1 only where the right half follows in the
    // same row.
    line += CellGlyph(m.Family(), cell, cell.part == 1 ? &paired[col + 1] : nullptr).text();
  }
  return line;
}

void WriteScreen() {
  // Unlinked first, so that exitProc no longer names this procedure if a failure below ends the
  // program.
  exitProc = screenSavedExitProc;
  const int fd = screenFd;
  screenFd = -1;
  std::string contents;
  if (screenForm == ScreenForm::Text) {
    contents = ScreenDump();
  } else if (const Machine* m = AttachedMachine()) {
    try {
      contents = ScreenPicture(screenForm, TakeSnapshot(*m));
    } catch (const std::exception& e) {
      ::close(fd);
      HaltWithMessage(2, ProgramName() + ": " + screenPath + ": " + e.what());
    }
  }
  int err = WriteWhole(fd, contents);
  // An earlier write error is kept over one from close. EINTR is no failure here: Linux has
  // released the descriptor by then.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) FileFailed(screenPath, err);
}

}  // namespace

void OpenSessionLog(const std::string& path) {
  if (logFd >= 0) ::close(logFd);
  logFd = -1;
  logPath = path;
  if (!path.empty()) logFd = CreateFile(path, O_APPEND);
}

void OpenScreenFile(const std::string& path) {
  if (screenFd >= 0) ::close(screenFd);
  screenFd = -1;
  screenPath = path;
  screenForm = ScreenFormOf(path);
  if (path.empty()) return;
  // A picture that cannot be made is refused before the session, as a file that cannot be
  // created is.
  if (const std::string problem = ScreenFormProblem(screenForm); !problem.empty())
    HaltWithMessage(2, ProgramName() + ": " + problem);
  // Created only once the form is accepted, so a refused one leaves an existing file's contents
  // alone.
  screenFd = CreateFile(path, 0);
}

SessionRecording* OpenRecording(const std::string& path) {
  recording.Close();
  recordingPath = path;
  if (path.empty()) return nullptr;
  if (const int err = recording.Open(path)) FileFailed(path, err);
  return &recording;
}

bool FinishRecording() {
  if (recordingPath.empty()) return true;
  const int err = recording.Close();
  if (err == 0) return true;
  // Written directly rather than through FileFailed, because RunProgram has already returned; main
  // turns the false into exit code 2.
  const std::string line = ProgramName() + ": " + recordingPath + ": " + std::strerror(err) + "\n";
  WriteWhole(STDERR_FILENO, line);
  return false;
}

// The bytes 41h 42h 0Dh 0Ah ended by 0Dh give "41 42 0D 0A ;0D".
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
  // Without keys, as after ":keys 0", the line is "K" alone.
  std::string line = "K";
  for (uint8_t k : keys) {
    line += ' ';
    AppendHex(line, k);
  }
  line += '\n';
  WriteLog(line);
}

void WriteScreenAtEnd() {
  if (screenFd < 0) return;
  // Call this once: a second call would save WriteScreen as its own predecessor and lose the
  // earlier procedure.
  screenSavedExitProc = exitProc;
  exitProc = WriteScreen;
}

std::string ScreenDump() {
  const Machine* m = AttachedMachine();
  if (m == nullptr) return {};
  std::string out;
  for (uint16_t row = 0; row < m->ScreenRows(); ++row) {
    // Only spaces are cut, so a U+00B7 at the end stays, and a blank row still gives an empty
    // line, which keeps line numbers equal to rows.
    std::string line = RowText(*m, row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
  }
  const MachineCursor cursor = m->Cursor();
  out += "cursor " + std::to_string(cursor.col) + " " + std::to_string(cursor.row) + "\n";
  return out;
}
