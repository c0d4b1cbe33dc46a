// The attribute model against the hardware byte, and the cursor's visibility and form.
#include "hardware/attributes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

// The same byte as kDosAttr in the detection tests: on PC-98 the attribute lives in the DOS work
// area at 0060:011D, so the tests compare that byte rather than a variable of the program.
uint8_t DosAttribute(StartedMachine& m) { return m->ReadByte(0x0060, 0x011D); }

struct ApplyCase {
  const char* name;
  uint8_t colour;
  uint16_t style;
  uint8_t byte;
};

// The expected bytes give the bit layout: colour 2 goes to 0x80, colour 4 to 0x40, colour 1 to
// 0x20; StyleVLine is 0x10, StyleUnderline 0x08, reverse 0x04, StyleBlink 0x02, and bit 0 is set
// unless StyleSecret is. AllStyles on green is thus 0x80 + 0x10 + 0x08 + 0x04 + 0x02 = 0x9E with
// bit 0 clear. A background colour is stored as the colour plus the reverse bit, so StyleReverse
// on 0x70 toggles that bit off again and gives 0xE1.
const ApplyCase kPc98ApplyCases[] = {
    {"White", 0x07, 0, 0xE1},
    {"Green", 0x02, 0, 0x81},
    {"Red", 0x04, 0, 0x41},
    {"Blue", 0x01, 0, 0x21},
    {"Black", 0x00, 0, 0x01},
    {"BackgroundWhite", 0x70, 0, 0xE5},
    {"BackgroundRed", 0x40, 0, 0x45},
    {"Secret", 0x07, StyleSecret, 0xE0},
    {"Reverse", 0x07, StyleReverse, 0xE5},
    {"ReverseOnBackgroundCancels", 0x70, StyleReverse, 0xE1},
    {"BlueBackgroundBelow20hIsForeground", 0x17, 0, 0xE1},
    {"BrightBitDoesNotShow", 0x0F, 0, 0xE1},
    {"Blink", 0x07, StyleBlink, 0xE3},
    {"Underline", 0x07, StyleUnderline, 0xE9},
    {"VLine", 0x07, StyleVLine, 0xF1},
    {"UnknownStyleBitsIgnored", 0x07, 0xFF50, 0xE1},
    {"AllStyles", 0x02, StyleBlink | StyleReverse | StyleUnderline | StyleVLine | StyleSecret, 0x9E},
};

class Pc98ApplyAttribute : public testing::TestWithParam<ApplyCase> {};

TEST_P(Pc98ApplyAttribute, WritesDosAttributeByte) {
  const ApplyCase& c = GetParam();
  StartedMachine m(Pc98Config(Pc98TextLayout::A000));
  // Both variables are assigned directly, not through SetColour and SetStyle, so the byte checked
  // below comes from this one ApplyAttribute call.
  CurrentColour = c.colour;
  CurrentStyle = c.style;
  ApplyAttribute();
  EXPECT_EQ(DosAttribute(m), c.byte);
}

// The generator turns the name field into the test's suffix, so names in the table must be unique
// and made of characters that are valid in an identifier.
INSTANTIATE_TEST_SUITE_P(Cases, Pc98ApplyAttribute, testing::ValuesIn(kPc98ApplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One byte found in the work area, what the getters must make of it, and what the byte becomes
// after a round trip through the setters.
struct LoadCase {
  const char* name;
  uint8_t byte;
  uint8_t colour;
  uint16_t style;
  uint8_t storedAgain;  // SetColour and SetStyle with what was read
};

// The reverse bit comes back as a background colour, not as StyleReverse: 0xE5 reads as colour
// 0x70 with style 0. Reverse on black cannot survive, because a black background is colour 0x00,
// the same as plain black, so 0x05 is stored again as 0x01.
const LoadCase kPc98LoadCases[] = {
    {"White", 0xE1, 0x07, 0, 0xE1},
    {"ReverseWhiteIsBackground", 0xE5, 0x70, 0, 0xE5},
    {"ReverseOnBlack", 0x05, 0x00, 0, 0x01},
    {"Green", 0x81, 0x02, 0, 0x81},
    {"Red", 0x41, 0x04, 0, 0x41},
    {"SecretWhite", 0xE0, 0x07, StyleSecret, 0xE0},
    {"BlinkUnderlineVLine", 0xFB, 0x07, StyleBlink | StyleUnderline | StyleVLine, 0xFB},
};

class Pc98LoadAttribute : public testing::TestWithParam<LoadCase> {};

TEST_P(Pc98LoadAttribute, ReadsBackAndStoresTheNormalForm) {
  const LoadCase& c = GetParam();
  StartedMachine m(Pc98Config(Pc98TextLayout::E000));
  m->WriteByte(0x0060, 0x011D, c.byte);  // as DOS would have left it
  // Junk that matches no expected colour, so a getter that returned the old variable instead of
  // reading the DOS byte would fail.
  CurrentColour = 0x55;
  CurrentStyle = 0x55;
  EXPECT_EQ(GetColour(), c.colour);
  EXPECT_EQ(GetStyle(), c.style);
  SetColour(GetColour());
  SetStyle(GetStyle());
  EXPECT_EQ(DosAttribute(m), c.storedAgain);
}

INSTANTIATE_TEST_SUITE_P(Cases, Pc98LoadAttribute, testing::ValuesIn(kPc98LoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IbmAttribute, ReverseSwapsTheHalvesOfTheProgramsByte) {
  StartedMachine m(IbmConfig());
  // On this family the attribute is kept in screenInfo.ibmAttr, and reverse is done by exchanging
  // the nibbles: 0x1E becomes 0xE1. The swap is then part of the colour, which is why GetStyle
  // gives 0, and a later style without StyleReverse does not swap back.
  SetColour(0x1E);
  EXPECT_EQ(screenInfo.ibmAttr, 0x1E);
  SetStyle(StyleReverse);
  EXPECT_EQ(screenInfo.ibmAttr, 0xE1);
  EXPECT_EQ(GetColour(), 0xE1);
  EXPECT_EQ(GetStyle(), 0);
  SetStyle(StyleBlink | StyleUnderline | StyleSecret);  // no effect on this machine
  EXPECT_EQ(screenInfo.ibmAttr, 0xE1);
  EXPECT_EQ(m->ReadByte(0x0060, 0x011D), 0) << "the DOS work area of the other family is not touched";
}

TEST(IbmAttribute, StartsWithTheAttributeUnderTheCursor) {
  MachineConfig config = IbmConfig();
  // Differs from 0x07, which the detection table expects for a plain IbmConfig, so a default value
  // cannot pass for the one read from the screen.
  config.startAttribute = 0x4F;
  StartedMachine m(config);
  EXPECT_EQ(GetColour(), 0x4F);
}

// Cursor form: what goes out on each machine.
struct FormCase {
  const char* name;
  // Copied into CursorFormParams before the call. SetCursorForm changes just parts of p2, so the
  // result depends on what was there.
  CursorForm start;
  uint16_t form;
  std::string escape;             // after ESC, through INT 29h
  std::vector<uint8_t> gdcParams;  // after 4Bh to port 62h; empty: nothing to the ports
  uint8_t p2After;
};

const CursorForm kStart = kStartCursorForm;

// In the form word, 0x02 asks for a change of visibility and 0x01 says shown; 0x80 asks for a
// change of blinking and 0x40 says blinking; the high byte is the height, 0 for no change. Steady
// sets 0x20 in p2. The height replaces the low nibble of p2, here with 0x20 minus the high byte:
// 0x1100 gives 0x0F, so 0xE8 becomes 0xEF. A change of visibility alone sends nothing to the
// ports, and a change of height alone sends no escape.
const FormCase kPc98FormCases[] = {
    {"BlockVisibleBlinking", kStart, 0x20C3, "[>5l", {0x8F, 0x00, 0x7B}, 0x00},
    {"HeightOnly", CursorForm{0x8F, 0x00, 0x7B}, 0x1800, "", {0x8F, 0x08, 0x7B}, 0x08},
    {"Nothing", kStart, 0x0000, "", {}, 0x08},
    {"HideOnly", kStart, 0x0002, "[>5h", {}, 0x08},
    {"ShowOnly", kStart, 0x0003, "[>5l", {}, 0x08},
    {"SteadyWithoutHeight", kStart, 0x0080, "", {0x8F, 0x28, 0x7B}, 0x28},
    {"BlinkingClearsSteady", CursorForm{0x8F, 0x28, 0x7B}, 0x00C0, "", {0x8F, 0x08, 0x7B}, 0x08},
    {"OneLineKeepsBlinkBits", CursorForm{0x8F, 0xE8, 0x7B}, 0x1100, "", {0x8F, 0xEF, 0x7B}, 0xEF},
    {"HeightKeepsTheHighNibble", CursorForm{0x8F, 0x38, 0x7B}, 0x1800, "", {0x8F, 0x38, 0x7B}, 0x38},
    {"HiddenHalfHeight", kStart, 0x18C2, "[>5h", {0x8F, 0x08, 0x7B}, 0x08},
};

class Pc98CursorForm : public testing::TestWithParam<FormCase> {};

TEST_P(Pc98CursorForm, EscapeThenDisplayControllerBytes) {
  const FormCase& c = GetParam();
  StartedMachine m(Pc98Config(Pc98TextLayout::A000));
  CursorFormParams = c.start;
  SetCursorForm(c.form);
  // With no visibility change even the ESC byte must be absent, hence the separate empty string.
  EXPECT_EQ(m.FastConsoleBytes(), c.escape.empty() ? std::string() : "\x1B" + c.escape);
  std::vector<PortWrite> expected;
  // The command byte goes to port 62h first and its parameters to 60h after it; all three are sent
  // even if p2 alone changes.
  if (!c.gdcParams.empty()) {
    expected.push_back({0x62, 0x4B});
    for (uint8_t p : c.gdcParams) expected.push_back({0x60, p});
  }
  EXPECT_EQ(m->PortLog(), expected);
  EXPECT_EQ(CursorFormParams.p2, c.p2After);
  EXPECT_EQ(m->IntrLog().size(), m.Calls(0x29).size()) << "no other service";
}

INSTANTIATE_TEST_SUITE_P(Cases, Pc98CursorForm, testing::ValuesIn(kPc98FormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pc98CursorFormSequence, TheEditorsFormsInTurnFromTheStartValues) {
  StartedMachine m(Pc98Config(Pc98TextLayout::A000));
  CursorFormParams = kStartCursorForm;
  SetCursorForm(0x20C3);
  // Builds on the p2 of 0x00 left by the first call, giving 0x08. Its visibility bits are clear,
  // so the console output below still holds one escape.
  SetCursorForm(0x1800);
  const std::vector<PortWrite> expected = {{0x62, 0x4B}, {0x60, 0x8F}, {0x60, 0x00}, {0x60, 0x7B},
                                           {0x62, 0x4B}, {0x60, 0x8F}, {0x60, 0x08}, {0x60, 0x7B}};
  EXPECT_EQ(m->PortLog(), expected);
  EXPECT_EQ(m.FastConsoleBytes(), "\x1B[>5l");
  const MachineCursor cursor = m->Cursor();
  EXPECT_EQ(std::vector<uint8_t>(cursor.pc98Form, cursor.pc98Form + 3), (std::vector<uint8_t>{0x8F, 0x08, 0x7B}));
}

TEST(Pc98ShowCursor, EscapeSequences) {
  // Visibility goes through the console escape in the BIOS text layout too, with no port writes.
  StartedMachine m(Pc98Config(Pc98TextLayout::BiosText));
  ShowCursor(false);
  EXPECT_FALSE(m->Cursor().visible);
  ShowCursor(true);
  EXPECT_TRUE(m->Cursor().visible);
  EXPECT_EQ(m.FastConsoleBytes(), "\x1B[>5h\x1B[>5l");
  EXPECT_TRUE(m->PortLog().empty());
}

struct IbmFormCase {
  const char* name;
  uint16_t form;
  std::vector<uint16_t> shapes;  // CX of each INT 10h AH=01h, in order
};

constexpr uint16_t kStartShape = 0x0B0C;

const IbmFormCase kIbmFormCases[] = {
    {"BlockVisible", 0x20C3, {kStartShape, 0x0007}},
    {"HalfVisible", 0x18C3, {kStartShape, 0x0407}},
    {"OneLine", 0x1100, {0x0607}},
    {"Block", 0x2000, {0x0007}},
    {"HideOnly", 0x0002, {0x2000}},
    {"ShowOnly", 0x0003, {kStartShape}},
    {"BlinkBitsHaveNoEffect", 0x00C0, {}},
    {"Nothing", 0x0000, {}},
};

class IbmCursorForm : public testing::TestWithParam<IbmFormCase> {};

TEST_P(IbmCursorForm, CursorShapes) {
  const IbmFormCase& c = GetParam();
  StartedMachine m(IbmConfig());
  StartCursorShape = kStartShape;
  SetCursorForm(c.form);
  std::vector<uint16_t> shapes;
  for (const IntrRecord& r : m.Calls(0x10)) {
    EXPECT_EQ(r.in.ah(), 0x01);
    shapes.push_back(r.in.cx);
  }
  EXPECT_EQ(shapes, c.shapes);
  // Together with the AH check in the loop this proves that setting the shape is the one service
  // used.
  EXPECT_EQ(m->IntrLog().size(), shapes.size());
  EXPECT_TRUE(m->PortLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, IbmCursorForm, testing::ValuesIn(kIbmFormCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IbmShowCursor, ShowingAfterABlockFormRestoresTheStartShape) {
  MachineConfig config = IbmConfig();
  config.startCursorShape = 0x0B0C;
  StartedMachine m(config);
  // Must be read before any form is set: ShowCursor(true) goes back to this value, so reading it
  // after the block form would make the block the start shape.
  StartCursorShape = GetCursorShape();
  EXPECT_EQ(StartCursorShape, 0x0B0C);
  SetCursorForm(0x2000);
  EXPECT_EQ(m->Cursor().ibmStartLine, 0);
  EXPECT_EQ(m->Cursor().ibmEndLine, 7);
  ShowCursor(false);
  EXPECT_FALSE(m->Cursor().visible);
  ShowCursor(true);
  const MachineCursor cursor = m->Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.ibmStartLine, 0x0B);
  EXPECT_EQ(cursor.ibmEndLine, 0x0C);
  EXPECT_TRUE(m.FastConsoleBytes().empty());
}

}  // namespace
