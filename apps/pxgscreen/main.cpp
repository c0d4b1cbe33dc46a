// pxgscreen: draws a test picture through the hardware layer on a chosen machine and shows
// it on the terminal: every colour, the styles, double-byte and one-cell JIS text,
// half-width katakana, a scroll, a block and the cursor's forms. Keys 1-4 change the
// cursor's form; any other key ends. Without a terminal the picture is printed as text.
//
//   pxgscreen [--machine=ibm|pc98-a000|pc98-e000|pc98-bios] [--screen=FILE]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "apps/command_line.h"
#include "apps/machine_choice.h"
#include "base/services.h"
#include "base/shift_jis.h"
#include "hardware/attributes.h"
#include "hardware/screen_info.h"
#include "hardware/timer.h"
#include "hardware/video.h"
#include "hosts/headless_host.h"
#include "hosts/program_host.h"
#include "simulator/machine.h"
#include "picture/screen_file.h"
#include "runtime/program.h"
#include "runtime/write_whole.h"

namespace {

constexpr int kOptionMachine = kOptionVersion + 1;
constexpr int kOptionScreen = kOptionVersion + 2;

constexpr LongOption kOptions[] = {
    {"machine", true, kOptionMachine},
    {"screen", true, kOptionScreen},
    {"help", false, kOptionHelp},
    {"version", false, kOptionVersion},
};

std::string Help() {
  const std::string name = ProgramName();
  return "Usage: " + name + R"( [OPTION]...
Draw a test picture of the console's screen primitives on a simulated machine,
shown on the terminal: every colour, the styles, double-byte and one-cell JIS
text, half-width katakana, a scroll, a block and the cursor's forms.

      --machine=NAME  the machine: ibm (IBM DOS/V, the default), pc98-a000,
                        pc98-e000 or pc98-bios (PC-98 text at A000h, at E000h,
                        or through the BIOS)
      --screen=FILE   at the end, the screen to FILE, in the form its name
                        ends with: .png (the machine's display, dot for dot;
                        needs the font of the package unifont), .svg, .ansi
                        (text with SGR colours), else UTF-8 text
      --help          display this help and exit
      --version       output version information and exit

Keys 1 to 4 change the cursor's form; any other key ends the program. Without
a terminal the picture is written to standard output as text, or only to the
--screen file.

Exit status: 0 at the end, 1 on a machine of neither family, 2 for a wrong
option, a picture that could not be written to standard output, or a --screen
file that cannot be written.
)";
}

// Texts in Shift-JIS, as the program would hold them.
constexpr std::string_view kFullWidthText = "\x91\x53\x8A\x70\x82\xCC\x93\xFA\x96\x7B\x8C\xEA\x95\x5C\x8E\xA6";  // 全角の日本語表示
constexpr std::string_view kHalfWidthKana = "\xCA\xDD\xB6\xB8 \xB6\xC0\xB6\xC5";  // ﾊﾝｶｸ ｶﾀｶﾅ

const MachineChoice* chosen = nullptr;
std::string screenPath;
int screenFd = -1;

[[noreturn]] void ScreenFileFailed(const std::string& reason) {
  HaltWithMessage(2, ProgramName() + ": " + screenPath + ": " + reason);
}

// The file is created before anything is drawn, so that a wrong name costs nothing; a
// picture that cannot be made is refused as early.
void OpenScreenFile() {
  if (screenPath.empty()) return;
  if (const std::string problem = ScreenFormProblem(ScreenFormOf(screenPath)); !problem.empty())
    HaltWithMessage(2, ProgramName() + ": " + problem);
  screenFd = ::open(screenPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (screenFd < 0) ScreenFileFailed(std::strerror(errno));
}

void WriteScreenFile(const Machine& machine) {
  if (screenFd < 0) return;
  const ScreenForm form = ScreenFormOf(screenPath);
  std::string contents;
  try {
    contents = form == ScreenForm::Text ? ScreenText(machine) : ScreenPicture(form, TakeSnapshot(machine));
  } catch (const std::exception& e) {
    ScreenFileFailed(e.what());
  }
  int err = WriteWhole(screenFd, contents);
  if (::close(screenFd) != 0 && err == 0 && errno != EINTR) err = errno;
  screenFd = -1;
  if (err != 0) ScreenFileFailed(std::strerror(err));
}

uint8_t Attribute(uint8_t colour, uint16_t style) {
  SetColour(colour);
  SetStyle(style);
  return AttrByte();
}

// Writes Shift-JIS text at a cell: on IBM byte by byte into the shadow buffer, on PC-98 a
// double-byte character as its JIS code over two cells. Returns the column after it.
int PutText(int col, int row, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && col < screenInfo.columns; ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    const uint16_t offset = CellOffset(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
    if (screenInfo.isPc98 && IsShiftJisLead(b) && i + 1 < text.size()) {
      PutCells(offset, ShiftJisToJis(b, static_cast<uint8_t>(text[++i])), attr, 1);
      col += 2;
    } else {
      PutCells(offset, b, attr, 1);
      ++col;
    }
  }
  return col;
}

int PutLabel(int col, int row, std::string_view text) { return PutText(col, row, text, Attribute(0x07, 0)); }

void DrawColours(int row) {
  int col = PutLabel(0, row, "colours:   ");
  for (uint8_t c = 0; c < 16; ++c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Black on the machine's black would show nothing: black (colour 0, and 8 on a PC-98,
    // which has no bright colours) is shown on light grey.
    const bool black = (c & (screenInfo.isPc98 ? 0x07 : 0x0F)) == 0;
    col = PutText(col, row, std::string_view(&kDigits[c], 1), Attribute(black ? 0x70 : c, 0));
  }
  col = PutLabel(col, row, "  backgrounds: ");
  // Bright white on each background, but black on light grey, where white would hardly show.
  for (uint8_t b = 0; b < 8; ++b)
    col = PutText(col, row, " bg ", Attribute(static_cast<uint8_t>(b << 4 | (b == 7 ? 0x00 : 0x0F)), 0));
}

void DrawStyles(int row) {
  int col = PutLabel(0, row, "styles:    ");
  struct Sample {
    const char* text;
    uint16_t style;
  };
  static constexpr Sample kSamples[] = {
      {"reverse", StyleReverse}, {"underline", StyleUnderline}, {"blink", StyleBlink}, {"vline", StyleVLine},
  };
  for (const Sample& s : kSamples) {
    col = PutText(col, row, s.text, Attribute(0x07, s.style));
    col = PutLabel(col, row, " ");
  }
  col = PutLabel(col, row, "secret[");
  col = PutText(col, row, "hidden", Attribute(0x07, StyleSecret));
  PutLabel(col, row, "]");
}

void DrawTexts(int row) {
  int col = PutLabel(0, row, "full width: ");
  PutText(col, row, kFullWidthText, Attribute(0x0E, 0));
  col = PutLabel(0, row + 1, "one cell:   ");
  if (screenInfo.isPc98) {
    // JIS rows 29h-2Bh take one cell each: the ASCII row and the katakana row.
    for (uint16_t jis : {0x2941, 0x2942, 0x2943, 0x2A31, 0x2A32, 0x2A33}) {
      PutCells(CellOffset(static_cast<uint8_t>(col), static_cast<uint8_t>(row + 1)), jis, Attribute(0x07, 0), 1);
      ++col;
    }
  } else {
    PutLabel(col, row + 1, "(PC-98 JIS rows 29h-2Bh)");
  }
  col = PutLabel(0, row + 2, "half width: ");
  PutText(col, row + 2, kHalfWidthKana, Attribute(0x0B, 0));
}

void DrawScroll(int row) {
  PutLabel(0, row, "scroll:");
  for (int i = 1; i <= 4; ++i) {
    const std::string line = "line " + std::to_string(i);
    PutText(12, row + i - 1, line, Attribute(0x07, 0));
  }
  Attribute(0x07, 0);
  // One line up inside columns 12-39: "line 1" goes, a blank row comes in at the bottom.
  ScrollUp(12, static_cast<uint8_t>(row), 39, static_cast<uint8_t>(row + 3), 1);
}

void DrawBlock(int col, int row) {
  constexpr uint16_t kWidth = 11, kHeight = 3;
  static constexpr const char* kRows[kHeight] = {"+---------+", "|  block  |", "+---------+"};
  const uint8_t attr = Attribute(0x1F, 0);
  std::vector<uint16_t> cells;
  for (const char* text : kRows) {
    if (screenInfo.isPc98) {
      for (int i = 0; i < kWidth; ++i) cells.push_back(static_cast<uint8_t>(text[i]));
      for (int i = 0; i < kWidth; ++i) cells.push_back(attr);
    } else {
      for (int i = 0; i < kWidth; ++i) cells.push_back(static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(text[i])));
    }
  }
  const ScreenBlock block{kWidth, kHeight, cells.data()};
  PutBlock(block, static_cast<uint8_t>(col), static_cast<uint8_t>(row));
  if (!screenInfo.isPc98)
    for (int r = 0; r < kHeight; ++r)
      RefreshCells(CellOffset(static_cast<uint8_t>(col), static_cast<uint8_t>(row + r)), kWidth);
}

struct CursorChoice {
  char key;
  uint16_t form;
  const char* name;
};
constexpr CursorChoice kCursorForms[] = {
    {'1', 0x20C3, "block    "},
    {'2', 0x11C3, "underline"},
    {'3', 0x18C3, "half     "},
    {'4', 0x0002, "hidden   "},
};
static_assert(sizeof(kCursorForms) / sizeof(kCursorForms[0]) == 4);

constexpr int kCursorRow = 20;

void ShowCursorForm(const CursorChoice& c) {
  const int col = PutLabel(0, kCursorRow, "cursor:     ");
  const int end = PutText(col, kCursorRow, c.name, Attribute(0x0A, 0));
  PutLabel(end, kCursorRow, "  keys 1-4 change the form, any other key ends");
  SetCursorForm(c.form);
  SetHardwareCursor(static_cast<uint8_t>(col), kCursorRow);
}

uint8_t ReadKey() {
  for (;;) {
    Registers r;
    r.setAh(kDosDirectConsole);
    r.setDl(kDosPollKey);
    Intr(kIntDos, r);
    if (!(r.flags & kZeroFlag)) return r.al();
  }
}

void DrawPicture() {
  std::string title = "pxgscreen on ";
  title += chosen->name;
  PutText(0, 0, title, Attribute(0x0F, 0));
  DrawColours(2);
  DrawStyles(4);
  DrawTexts(6);
  DrawScroll(10);
  DrawBlock(44, 10);
  ShowCursorForm(kCursorForms[0]);
}

void Pxgscreen() {
  chosen = &kMachineChoices[0];
  ReadOptions(kOptions, std::size(kOptions), [](int id, const std::string& value) {
    switch (id) {
      case kOptionMachine: chosen = &MachineNamed("--machine", value); break;
      case kOptionScreen:
        if (value.empty()) UsageError("invalid argument '' for '--screen'");
        screenPath = value;
        break;
      case kOptionHelp: PrintAndEnd(Help());
      case kOptionVersion: PrintAndEnd(VersionText());
    }
  });
  OpenScreenFile();
  MachineConfig config;
  config.family = chosen->family;
  config.layout = chosen->layout;
  Machine& machine = StartHost(config, /*picture=*/true);
  DetectMachine();
  InitClockConstants();
  // What the console's start would set up for the cursor.
  CursorFormParams = kStartCursorForm;
  if (!screenInfo.isPc98) StartCursorShape = GetCursorShape();

  DrawPicture();
  if (CurrentHostKind() != HostKind::Terminal) {
    if (screenFd >= 0) return WriteScreenFile(machine);
    WriteStandardOutputWhole(ScreenText(machine));
    return;
  }
  for (;;) {
    const uint8_t key = ReadKey();
    if (key == 0) {
      ReadKey();  // the scan code of a function or cursor key: an other key
      break;
    }
    const CursorChoice* form = nullptr;
    for (const CursorChoice& c : kCursorForms)
      if (c.key == key) form = &c;
    if (!form) break;
    ShowCursorForm(*form);
  }
  WriteScreenFile(machine);
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, Pxgscreen);
  CloseHost();
  return code;
}
