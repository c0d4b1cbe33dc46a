// pxgcon --record: the asciicast v2 file, played into libvterm (and through
// `asciinema cat`), leaves the screen that --screen wrote, without a terminal (an 80x25
// one's bytes at the machine's times) and on a real one (tmux).
#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kProgram = std::string(PXG_BINARY_DIR) + "/pxgcon";

struct Cast {
  std::string header;
  std::vector<double> times;
  std::string output;  // every "o" event's data, in order
  bool wellFormed = false;
};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A JSON string from its opening quote at s[i]; i ends after the closing quote.
bool JsonString(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) return false;  // raw controls are not JSON
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case '"': case '\\': case '/': out += s[i]; break;
      case 'u': {
        if (i + 4 >= s.size()) return false;
        AppendUtf8(out, static_cast<uint32_t>(std::stoul(s.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// The header line, then lines of the form [TIME, "o", "DATA"].
Cast ReadCast(const std::string& text) {
  Cast cast;
  const std::vector<std::string> lines = Lines(text);
  if (lines.empty()) return cast;
  cast.header = lines[0];
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.empty() || line[0] != '[') return cast;
    size_t used = 0;
    const double time = std::stod(line.substr(1), &used);
    size_t at = 1 + used;
    if (line.compare(at, 7, ", \"o\", ") != 0) return cast;
    at += 7;
    std::string data;
    if (!JsonString(line, at, data) || line.substr(at) != "]") return cast;
    cast.times.push_back(time);
    cast.output += data;
  }
  cast.wellFormed = true;
  return cast;
}

// A terminal of libvterm's: the rows as text (trailing blanks cut) and the cursor.
class Vterm {
 public:
  Vterm(int columns, int rows) : columns_(columns), rows_(rows), vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;

  void Play(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  std::string Row(int row) const {
    std::string line;
    for (int col = 0; col < columns_; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      if (cell.chars[0] == 0) line += ' ';
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) AppendUtf8(line, cell.chars[k]);
      if (cell.width == 2) ++col;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }
  // "cursor C R", as the screen file ends.
  std::string Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return "cursor " + std::to_string(pos.col) + " " + std::to_string(pos.row);
  }

 private:
  int columns_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};

// The screen file's rows and cursor line against the terminal's, row for row.
void ExpectSameScreen(const Vterm& term, const std::vector<std::string>& screen, const std::string& what) {
  ASSERT_GE(screen.size(), 2u);
  for (size_t row = 0; row + 1 < screen.size(); ++row)
    EXPECT_EQ(term.Row(static_cast<int>(row)), screen[row]) << what << ", row " << row;
  EXPECT_EQ(term.Cursor(), screen.back()) << what;
}

// Japanese text both ways (typed as UTF-8, written as Shift-JIS), half-width katakana, a
// colour, reverse, a cursor shape, the PC-98 key line hidden and shown again, an unknown
// command's bell.
const std::string kScript =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBD\xB6\xEF\xBE\x85\r"  // 日本語 ｶﾅ
    ":colour 14\r:write \\x91\\x53\\x8A\\x70 full\r:style 2\r:write reverse\r:style 0\r:colour 7\r"
    ":keyline 0\r:keyline 1\r:nosuch\r:goto 5 20\r:write here\rlast line\r";

class PxgconRecord : public ScratchFolderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PxgconRecord, WithoutTerminalReplaysToTheScreen) {
  WriteFile(Path("keys"), kScript + ":quit 3\r");
  int status = -1;
  RunShell(kProgram + " --machine=" + GetParam() + " --record=" + Path("r.cast") + " --screen=" + Path("s.txt") +
               " < " + Path("keys"),
           &status);
  ASSERT_EQ(status, 3);
  const Cast cast = ReadCast(ReadFile(Path("r.cast")));
  ASSERT_TRUE(cast.wellFormed) << ReadFile(Path("r.cast"));
  EXPECT_EQ(cast.header, "{\"version\": 2, \"width\": 80, \"height\": 25}");
  ASSERT_GE(cast.times.size(), 3u) << "frames as the keys come in";
  for (size_t i = 1; i < cast.times.size(); ++i) EXPECT_LE(cast.times[i - 1], cast.times[i]) << "event " << i;
  EXPECT_LT(cast.times.back(), 1.0) << "the machine's virtual time, not the wall clock's";
  EXPECT_EQ(std::count(cast.output.begin(), cast.output.end(), '\a'), 1) << "the bell rung once";

  const std::vector<std::string> screen = Lines(ReadFile(Path("s.txt")));
  ASSERT_EQ(screen.size(), 26u);
  EXPECT_NE(ReadFile(Path("s.txt")).find("日本語 ｶﾅ"), std::string::npos);
  Vterm term(80, 25);
  term.Play(cast.output);
  ExpectSameScreen(term, screen, "replayed");

  // asciinema's own reading of the file, on a pseudo-terminal as it wants one.
  int catStatus = -1;
  RunShell("script -qec " + ShellQuote("asciinema cat " + Path("r.cast")) + " /dev/null > " + Path("cat.out") +
               " < /dev/null",
           &catStatus);
  ASSERT_EQ(catStatus, 0) << ReadFile(Path("cat.out"));
  Vterm shown(80, 25);
  shown.Play(ReadFile(Path("cat.out")));
  ExpectSameScreen(shown, screen, "asciinema cat");
}

// On a terminal the recording is what the terminal was sent, in its size and real time,
// to the restore at the end.
TEST_P(PxgconRecord, OnATerminalReplaysToTheScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const bool pc98 = std::string(GetParam()) != "ibm";
  TmuxSession tmux(kProgram + " --machine=" + GetParam() + " --record=" + Path("r.cast") + " --screen=" +
                       Path("s.txt") + "; echo rc=$?; exec cat >/dev/null",
                   90, 28);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForText(">")) << tmux.Capture();
  tmux.Tmux("send-keys -l " + ShellQuote(kScript + ":quit 5\r"));
  ASSERT_TRUE(tmux.WaitForText("rc=5")) << tmux.Capture();
  const Cast cast = ReadCast(ReadFile(Path("r.cast")));
  ASSERT_TRUE(cast.wellFormed) << ReadFile(Path("r.cast"));
  EXPECT_EQ(cast.header, "{\"version\": 2, \"width\": 90, \"height\": 28}");
  EXPECT_EQ(cast.output.rfind("\x1b[?1049h", 0), 0u) << "the alternate screen first";
  EXPECT_EQ(std::count(cast.output.begin(), cast.output.end(), '\a'), 1) << "the bell rung once";
  const std::vector<std::string> screen = Lines(ReadFile(Path("s.txt")));
  ASSERT_EQ(screen.size(), pc98 ? 26u : 29u) << "PC-98 is 80x25, IBM takes the terminal's size";
  // It ends as the terminal was given back: the session's screen is the alternate one.
  const size_t normalScreen = cast.output.rfind("\x1b[?1049l");
  ASSERT_NE(normalScreen, std::string::npos);
  EXPECT_NE(cast.output.find("\x1b[<u\x1b[?2004l", normalScreen - 20), std::string::npos)
      << "the key protocol popped and bracketed paste off";
  EXPECT_EQ(cast.output.size(), normalScreen + 8) << "nothing after the normal screen";
  Vterm term(90, 28);
  term.Play(cast.output.substr(0, normalScreen));
  ExpectSameScreen(term, screen, "replayed");
}

INSTANTIATE_TEST_SUITE_P(Machines, PxgconRecord, ::testing::Values("ibm", "pc98-a000"), [](const auto& info) {
  std::string n = info.param;
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

TEST(PxgconRecordFile, ThatCannotBeCreatedEndsAtOnce) {
  int status = -1;
  const std::string err =
      RunShell("printf 'abc\\r' | " + kProgram + " --record=/nonexistent/r.cast 2>&1 >/dev/null", &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "pxgcon: /nonexistent/r.cast: No such file or directory\n");
}

TEST(PxgconRecordFile, AWriteThatFailsIsToldAndEndsWithTwo) {
  int status = -1;
  const std::string err = RunShell("printf 'abc\\r:quit 4\\r' | " + kProgram + " --record=/dev/full 2>&1 >/dev/null",
                                   &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "pxgcon: /dev/full: No space left on device\n");
}

}  // namespace
