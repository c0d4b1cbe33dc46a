// The PNG picture decoded again with libpng and looked at dot by dot: the glyphs are the
// font's, the colours the family's palette, the attributes and the cursor where the
// display draws them; and pxgscreen's picture on every machine.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/png_picture.h"
#include "picture/screen_file.h"
#include "picture/unifont.h"
#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

// libpng's own reading, so that the test does not trust the writer's idea of the format.
Picture Decode(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return {};
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  return p;
}

// The font is a test dependency as the libraries are: without it nothing here can be seen.
const Unifont& Font() {
  static const std::optional<Unifont> font = Unifont::Load(kUnifontPath);
  if (!font) {
    std::fprintf(stderr, "%s\n", MissingFontMessage(kUnifontPath).c_str());
    std::abort();
  }
  return *font;
}

// The font's dot, read from the .hex line itself.
bool FontDot(uint32_t codePoint, int x, int y) {
  const FontGlyph* g = Font().Find(codePoint);
  return g != nullptr && g->Dot(x, y);
}

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// A screen of one row and four cells, in the family's layout.
ScreenSnapshot Row(MachineFamily family, std::vector<SnapshotCell> cells) {
  ScreenSnapshot s;
  s.family = family;
  s.columns = static_cast<int>(cells.size());
  s.rows = 1;
  s.cells = std::move(cells);
  s.cursor.visible = false;
  return s;
}

SnapshotCell Cell(uint32_t cp, uint8_t attr, uint8_t part = 0) {
  SnapshotCell c;
  c.codePoint = cp;
  c.attr = attr;
  c.part = part;
  return c;
}

Picture Draw(const ScreenSnapshot& s) { return Decode(EncodePng(DrawScreen(s, Font()), PaletteOf(s.family))); }

TEST(PicturePng, GeometryOfBothFamilies) {
  for (MachineFamily family : {MachineFamily::Pc98, MachineFamily::IbmDosV}) {
    ScreenSnapshot s;
    s.family = family;
    s.columns = 80;
    s.rows = 25;
    s.cells.assign(80 * 25, Cell(' ', family == MachineFamily::Pc98 ? 0xE1 : 0x07));
    const Picture p = Draw(s);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, family == MachineFamily::Pc98 ? 400 : 475);
  }
}

// Each attribute against the plain cell of the same character.
struct AttrCase {
  const char* name;
  MachineFamily family;
  uint8_t attr;
  // expected colour of dot (x, y) of cell 0 given whether the font sets it
  uint32_t (*expect)(bool fontDot, int x, int y);
};

const AttrCase kAttrCases[] = {
    {"pc98_plain_white", MachineFamily::Pc98, 0xE1, [](bool d, int, int) { return d ? kWhite : kBlack; }},
    {"pc98_green", MachineFamily::Pc98, 0x81, [](bool d, int, int) { return d ? 0x00FF00u : kBlack; }},
    {"pc98_red", MachineFamily::Pc98, 0x41, [](bool d, int, int) { return d ? 0xFF0000u : kBlack; }},
    {"pc98_reverse", MachineFamily::Pc98, 0xE5, [](bool d, int, int) { return d ? kBlack : kWhite; }},
    {"pc98_blink_on_phase", MachineFamily::Pc98, 0xE3, [](bool d, int, int) { return d ? kWhite : kBlack; }},
    {"pc98_secret", MachineFamily::Pc98, 0xE0, [](bool, int, int) { return kBlack; }},
    {"pc98_underline", MachineFamily::Pc98, 0xE9,
     [](bool d, int, int y) { return d || y == 15 ? kWhite : kBlack; }},
    {"pc98_vertical_line", MachineFamily::Pc98, 0xF1,
     [](bool d, int x, int) { return d || x == 0 ? kWhite : kBlack; }},
    {"ibm_grey", MachineFamily::IbmDosV, 0x07, [](bool d, int, int) { return d ? 0xAAAAAAu : kBlack; }},
    {"ibm_yellow_on_blue", MachineFamily::IbmDosV, 0x1E, [](bool d, int, int) { return d ? 0xFFFF55u : 0x0000AAu; }},
    {"ibm_brown_on_cyan", MachineFamily::IbmDosV, 0x36, [](bool d, int, int) { return d ? 0xAA5500u : 0x00AAAAu; }},
    {"ibm_blink_on_phase", MachineFamily::IbmDosV, 0x8F, [](bool d, int, int) { return d ? kWhite : kBlack; }},
};

class PicturePngAttr : public ::testing::TestWithParam<AttrCase> {};

TEST_P(PicturePngAttr, DotsOfTheCell) {
  const AttrCase& c = GetParam();
  const int top = c.family == MachineFamily::Pc98 ? 0 : 1;
  const Picture p = Draw(Row(c.family, {Cell('A', c.attr), Cell(' ', c.attr)}));
  ASSERT_EQ(p.width, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(p.at(x, top + y), c.expect(FontDot('A', x, y), x, y)) << "dot " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Attributes, PicturePngAttr, ::testing::ValuesIn(kAttrCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PicturePng, WideCharacterOverTwoCellsAndHalfWidthKatakanaInOne) {
  // 日 over cells 0-1, then ｶ: the right half's own ground does not cut the glyph.
  const Picture p = Draw(Row(MachineFamily::Pc98, {Cell(0x65E5, 0xE1, 1), Cell(0x65E5, 0xE1, 2), Cell(0xFF76, 0xE1)}));
  ASSERT_EQ(p.width, 24);
  ASSERT_EQ(Font().Find(0x65E5)->width, 16);
  int dots = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(p.at(x, y), FontDot(0x65E5, x, y) ? kWhite : kBlack) << x << "," << y;
      dots += FontDot(0x65E5, x, y);
    }
    for (int x = 0; x < 8; ++x) ASSERT_EQ(p.at(16 + x, y), FontDot(0xFF76, x, y) ? kWhite : kBlack);
  }
  EXPECT_GT(dots, 20);  // the glyph was there to be compared
}

// The rows the cursor covers in its form: the PC-98 cursor reverses them, the VGA cursor
// fills them with the cell's colour.
struct CursorCase {
  const char* name;
  MachineFamily family;
  MachineCursor cursor;
  int first, last;  // dot rows of the cell
};

MachineCursor Pc98Cursor(uint8_t p2, uint8_t p3) {
  MachineCursor c;
  c.pc98Form[1] = p2;
  c.pc98Form[2] = p3;
  return c;
}
MachineCursor IbmCursor(uint8_t start, uint8_t end) {
  MachineCursor c;
  c.ibmStartLine = start;
  c.ibmEndLine = end;
  return c;
}

const CursorCase kCursorCases[] = {
    {"pc98_start_form_lines_8_to_15", MachineFamily::Pc98, Pc98Cursor(0x08, 0x7B), 8, 15},
    {"pc98_block", MachineFamily::Pc98, Pc98Cursor(0x00, 0x7B), 0, 15},
    {"pc98_one_line", MachineFamily::Pc98, Pc98Cursor(0x0F, 0x7B), 15, 15},
    {"ibm_lines_6_7_of_8", MachineFamily::IbmDosV, IbmCursor(6, 7), 13, 16},
    {"ibm_block_of_8", MachineFamily::IbmDosV, IbmCursor(0, 7), 1, 16},
    {"ibm_half_of_8", MachineFamily::IbmDosV, IbmCursor(4, 7), 9, 16},
    {"ibm_lines_14_15_of_16", MachineFamily::IbmDosV, IbmCursor(14, 15), 15, 16},
};

class PicturePngCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(PicturePngCursor, CoversItsRows) {
  const CursorCase& c = GetParam();
  const bool pc98 = c.family == MachineFamily::Pc98;
  const uint8_t attr = pc98 ? 0x81 : 0x0A;  // green on both
  const uint32_t green = pc98 ? 0x00FF00 : 0x55FF55;
  ScreenSnapshot s = Row(c.family, {Cell('b', attr), Cell('b', attr)});
  s.cursor = c.cursor;
  s.cursor.col = 1;
  const Picture p = Draw(s);
  const int top = pc98 ? 0 : 1, height = pc98 ? 16 : 19;
  for (int y = 0; y < height; ++y) {
    const bool covered = y >= c.first && y <= c.last;
    for (int x = 0; x < 8; ++x) {
      const bool glyph = y >= top && y < top + 16 && FontDot('b', x, y - top);
      const uint32_t plain = glyph ? green : kBlack;
      uint32_t want = plain;
      if (covered) want = pc98 ? (glyph ? kBlack : green) : green;
      ASSERT_EQ(p.at(8 + x, y), want) << "dot " << x << "," << y;
      ASSERT_EQ(p.at(x, y), plain) << "the cell without the cursor, dot " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PicturePngCursor, ::testing::ValuesIn(kCursorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PicturePng, HiddenCursorDrawsNothing) {
  ScreenSnapshot s = Row(MachineFamily::IbmDosV, {Cell(' ', 0x07)});
  s.cursor = IbmCursor(0, 7);
  s.cursor.visible = false;
  const Picture p = Draw(s);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(p.at(x, y), kBlack);
}

TEST(PicturePng, RefusedWithoutTheFontNamingThePackage) {
  const std::string missing = "/nonexistent/unifont_jp.hex";
  const std::string problem = ScreenFormProblem(ScreenForm::Png, missing);
  EXPECT_NE(problem.find(missing), std::string::npos) << problem;
  EXPECT_NE(problem.find("package unifont"), std::string::npos) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos);
  EXPECT_EQ(ScreenFormProblem(ScreenForm::Svg, missing), "");
  EXPECT_THROW(ScreenPicture(ScreenForm::Png, Row(MachineFamily::Pc98, {Cell('A', 0xE1)}), missing),
               std::runtime_error);
}

TEST(PicturePng, FormByExtension) {
  const std::pair<const char*, ScreenForm> cases[] = {
      {"s.png", ScreenForm::Png},   {"dir/s.svg", ScreenForm::Svg}, {"s.ansi", ScreenForm::Ansi},
      {"s.txt", ScreenForm::Text},  {"screen", ScreenForm::Text},   {"a.png/screen", ScreenForm::Text},
      {"s.PNG", ScreenForm::Text},  {"s.png.txt", ScreenForm::Text},
  };
  for (const auto& [path, form] : cases) EXPECT_EQ(ScreenFormOf(path), form) << path;
}

// pxgscreen's own picture, through the program: the title's first glyph, the colour row
// in the family's colours, the one-cell JIS row and the block cursor.
class PxgscreenPng : public ScratchFolderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PxgscreenPng, TitleColoursAndCursor) {
  const std::string machine = GetParam();
  const bool pc98 = machine != "ibm";
  int status = -1;
  RunShell(std::string(PXG_BINARY_DIR) + "/pxgscreen --machine=" + machine + " --screen=" + Path("s.png") +
               " </dev/null >" + Path("out"),
           &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Path("out")), "");  // the picture went to the file only
  const Picture p = Decode(ReadFile(Path("s.png")));
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, pc98 ? 400 : 475);
  const int cellH = pc98 ? 16 : 19, top = pc98 ? 0 : 1;
  auto expectGlyph = [&](uint32_t cp, int col, int row, uint32_t colour, uint32_t background = kBlack) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(p.at(col * 8 + x, row * cellH + top + y), FontDot(cp, x, y) ? colour : background)
            << std::hex << cp << " dot " << std::dec << x << "," << y;
  };
  // "pxgscreen on ...": colour 0Fh, white on both.
  expectGlyph('p', 0, 0, kWhite);
  // "colours:   0123...": colour c from column 11 on.
  for (int c = 1; c < 16; ++c) {
    const char digit = "0123456789ABCDEF"[c];
    uint32_t colour;
    if (pc98) {  // 8 digital colours: the bright bit does not show
      colour = (c & 4 ? 0xFF0000 : 0) | (c & 2 ? 0x00FF00 : 0) | (c & 1 ? 0x0000FF : 0);
    } else {
      static const uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
      colour = kVga[c];
    }
    // Black (PC-98 8, which has no bright colours) is drawn on white, where it can be seen.
    if (colour == 0) expectGlyph(static_cast<uint8_t>(digit), 11 + c, 2, kBlack, kWhite);
    else expectGlyph(static_cast<uint8_t>(digit), 11 + c, 2, colour);
  }
  if (pc98) {
    // JIS 2941h and 2A31h in one cell each: 'A' and the half-width katakana ｱ.
    expectGlyph('A', 12, 7, kWhite);
    expectGlyph(0xFF71, 15, 7, kWhite);
  }
  // The block cursor on "block" (column 12, row 20, bright green): every line of the cell.
  const uint32_t green = pc98 ? 0x00FF00 : 0x55FF55;
  for (int y = top; y < top + 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t want = pc98 ? (FontDot('b', x, y - top) ? kBlack : green) : green;
      ASSERT_EQ(p.at(12 * 8 + x, 20 * cellH + y), want) << "cursor dot " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, PxgscreenPng, ::testing::Values("ibm", "pc98-a000", "pc98-e000", "pc98-bios"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
