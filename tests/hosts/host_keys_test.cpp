// Keys as terminals send them, decoded and mapped to the machine's keys: a table of
// sequences per terminal family and modifier, text in UTF-8, bracketed paste, the lone ESC
// on a terminal and without one, and the mapping of each family.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/key_decoder.h"
#include "hosts/key_map.h"

namespace {

// What the machine gets, written as the tests read it: "61:1E" a code and its scan code,
// "#21" a PC-98 programmable key, "shift 02" the modifier keys held, "bell" a character
// Shift-JIS does not have.
std::string Describe(MachineFamily family, const std::vector<TerminalKey>& keys) {
  std::string s;
  auto add = [&](const std::string& item) {
    if (!s.empty()) s += ' ';
    s += item;
  };
  char text[16];
  for (const TerminalKey& k : keys) {
    if (k.kind == TerminalKey::Kind::Held) {
      std::snprintf(text, sizeof text, "shift %02X", k.code);
      add(text);
    } else if (k.kind == TerminalKey::Kind::NoShiftJis) {
      add("bell");
    } else if (k.kind == TerminalKey::Kind::KeyProtocol) {
      std::snprintf(text, sizeof text, "flags %d", k.code);
      add(text);
    }
    std::vector<MachineKey> mapped;
    MapTerminalKey(family, k, mapped);
    for (const MachineKey& m : mapped) {
      if (m.kind == MachineKey::Kind::FunctionKey) std::snprintf(text, sizeof text, "#%d", m.code);
      else if (family == MachineFamily::Pc98) std::snprintf(text, sizeof text, "%02X", m.code);
      else std::snprintf(text, sizeof text, "%02X:%02X", m.code, m.scan);
      add(text);
    }
  }
  return s;
}

// Typed at once on a terminal, then nothing more came.
std::string Typed(const std::string& bytes, MachineFamily family = MachineFamily::IbmDosV, bool timed = true) {
  KeyDecoder decoder(timed);
  std::vector<TerminalKey> keys;
  decoder.Feed(bytes, keys);
  decoder.Flush(keys);
  EXPECT_FALSE(decoder.Holding());
  return Describe(family, keys);
}

struct Case {
  const char* typed;
  const char* keys;
};

void ExpectAll(const std::vector<Case>& cases, MachineFamily family = MachineFamily::IbmDosV) {
  for (const Case& c : cases)
    EXPECT_EQ(Typed(c.typed, family), c.keys) << testing::PrintToString(std::string(c.typed));
}

TEST(HostKeys, XtermLikeTerminalsWithEveryModifier) {  // xterm, VTE, tmux
  ExpectAll({
      {"\x1b[A", "00:48"},        {"\x1bOA", "00:48"},       {"\x1b[1;2A", "00:48"},
      {"\x1b[1;5A", "00:8D"},     {"\x1b[1;3A", "00:98"},    {"\x1b[B", "00:50"},
      {"\x1b[1;5B", "00:91"},     {"\x1b[C", "00:4D"},       {"\x1b[1;5C", "00:74"},
      {"\x1b[1;3C", "00:9D"},     {"\x1b[D", "00:4B"},       {"\x1b[1;5D", "00:73"},
      {"\x1b[H", "00:47"},        {"\x1bOH", "00:47"},       {"\x1b[1;5H", "00:77"},
      {"\x1b[F", "00:4F"},        {"\x1bOF", "00:4F"},       {"\x1b[1;5F", "00:75"},
      {"\x1b[2~", "00:52"},       {"\x1b[2;5~", "00:92"},    {"\x1b[3~", "00:53"},
      {"\x1b[3;3~", "00:A3"},     {"\x1b[5~", "00:49"},      {"\x1b[5;5~", "00:84"},
      {"\x1b[6~", "00:51"},       {"\x1b[6;3~", "00:A1"},    {"\x1b[1~", "00:47"},
      {"\x1b[4~", "00:4F"},       {"\x1bOP", "00:3B"},       {"\x1bOS", "00:3E"},
      {"\x1b[1;2P", "00:54"},     {"\x1b[1;5Q", "00:5F"},    {"\x1b[1;3R", "00:6A"},
      {"\x1b[15~", "00:3F"},      {"\x1b[15;2~", "00:58"},   {"\x1b[17;5~", "00:63"},
      {"\x1b[21~", "00:44"},      {"\x1b[21;3~", "00:71"},   {"\x1b[23~", "00:85"},
      {"\x1b[24~", "00:86"},      {"\x1b[23;2~", "00:87"},   {"\x1b[24;2~", "00:88"},
      {"\x1b[Z", "00:0F"},        {"\x1b[E", "00:4C"},       {"\x1b[1;6A", "00:8D"},  // Ctrl-Shift: Ctrl
      {"\x1bO2P", "00:54"},  // an older xterm's Shift-F1
  });
}

TEST(HostKeys, RxvtAndTheLinuxConsole) {
  ExpectAll({
      {"\x1b[7~", "00:47"},  {"\x1b[8~", "00:4F"},   {"\x1b[11~", "00:3B"},  {"\x1b[14~", "00:3E"},
      {"\x1b[a", "00:48"},   {"\x1b[d", "00:4B"},    {"\x1bOa", "00:8D"},    {"\x1bOd", "00:73"},
      {"\x1b[3$", "00:53"},  {"\x1b[5^", "00:84"},   {"\x1b[2@", "00:92"},   {"\x1b[25~", "00:56"},
      {"\x1b[34~", "00:5D"}, {"\x1b\x1b[A", "00:98"},  // Alt as an ESC before the sequence
      {"\x1b[[A", "00:3B"},  {"\x1b[[E", "00:3F"},  // the Linux console's F1 and F5
      {"\x1bOM", "0D:1C"},   {"\x1bOp", "30:0B"},  {"\x1bOk", "2B:0D"},  // the keypad
  });
}

TEST(HostKeys, KeyProtocolsThatNameTheKeyByItsCharacter) {
  ExpectAll({
      {"\x1b[27;5;9~", "09:0F"},  // xterm's modifyOtherKeys: Ctrl-Tab
      {"\x1b[27;2;13~", "0D:1C"},
      {"\x1b[27;5;99~", "03:2E"},  // Ctrl-C
      {"\x1b[97u", "61:1E"},         {"\x1b[97;5u", "01:1E"},       {"\x1b[97;3u", "00:1E"},
      {"\x1b[97;2u", "41:1E"},       {"\x1b[97;2;65u", "41:1E"},    {"\x1b[13u", "0D:1C"},
      {"\x1b[127u", "08:0E"},        {"\x1b[27u", "1B:01"},         {"\x1b[9;2u", "00:0F"},
      {"\x1b[97;1:3u", ""},  // a key let go
      {"\x1b[1;1:3A", ""},
      {"\x1b[12354;1;12354u", "82:00 A0:00"},  // a key that types hiragana a
      {"\x1b[57441;2u", "shift 02"},  {"\x1b[57441;2u\x1b[57447;2u\x1b[57441;1:3u", "shift 02 shift 03 shift 01"},
      {"\x1b[?27u", "flags 27"},
      {"\x1b[57399u", ""},  // a key of the keypad without its character
  });
}

// Once the terminal reports key events, every key event's modifier field says which
// modifier keys are held: a press or release that never came is made up before the key.
// Without that report (tmux's CSI u for modified keys only) the field is the key's alone.
TEST(HostKeys, TheModifierFieldOfAKeyEventCorrectsTheHeldKeys) {
  ExpectAll({
      {"\x1b[57441;2u\x1b[13u", "shift 02 shift 00 0D:1C"},  // the release went to an input method
      {"\x1b[57441;2u\x1b[1;1:3P", "shift 02 shift 00"},     // a key let go says it too
      {"\x1b[57447;2u\x1b[97;2u", "shift 01 41:1E"},         // the Shift that is held stays
      {"\x1b[?27u\x1b[97;2u\x1b[97u", "flags 27 shift 02 41:1E shift 00 61:1E"},
      {"\x1b[?27u\x1b[1;5P\x1b[3;1:3~", "flags 27 shift 04 00:5E shift 00"},
      {"\x1b[?27u\x1b[6;2~", "flags 27 shift 02 00:51"},
      {"\x1b[13;2u\x1b[13u", "0D:1C 0D:1C"},
      {"\x1b[?1u\x1b[97;2u", "flags 1 41:1E"},  // the protocol without event types
  });
}

TEST(HostKeys, ParametersBeyondWhatAKeyHasAreBounded) {
  ExpectAll({
      {"\x1b[1;5;3~", "00:77"},  // a third parameter: Ctrl-Home still
      {"\x1b[1;5;3;4;5;6~", ""},  // more parameters than any key has
      {"\x1b[99999999999999~", ""},
      {"\x1b[1:2:3:4A", ""},
      {"\x1b[<0;3;4M", ""},  // a mouse report
      {"\x1b[?1;2c", ""},    // a device report
      {"\x1b[I", ""},        // focus
      {"\x1b[200~", ""},     // a paste of nothing
  });
  std::string longSequence = "\x1b[";
  longSequence.append(200, '1');
  const std::string got = Typed(longSequence + "~x");
  // No key sequence is that long: its start is dropped, and what follows is typed.
  EXPECT_EQ(got.substr(got.size() - 5), "78:2D");
  EXPECT_EQ(got.find("00:"), std::string::npos);
}

TEST(HostKeys, TextControlCodesAndUtf8) {
  ExpectAll({
      {"a", "61:1E"},       {"A", "41:1E"},      {"\r", "0D:1C"},     {"\t", "09:0F"},
      {"\x03", "03:2E"},    {"\x1a", "1A:2C"},   {"\x7F", "08:0E"},   {"\x08", "08:0E"},
      {"\n", "0A:24"},      {" ", "20:39"},      {"\xE3\x81\x82", "82:00 A0:00"},
      {"\xEF\xBD\xB1", "B1:00"},  // half-width katakana: one byte
      {"\xE6\xBC\xA2", "8A:00 BF:00"},
      {"\xF0\x9F\x98\x80x", "bell 78:2D"},  // no Shift-JIS form: the bell, and nothing typed
      {"\x80x", "bell 78:2D"},   {"\xE3\x81x", "bell 78:2D"},
  });
}

TEST(HostKeys, EscapeAltAndTheLoneEscape) {
  ExpectAll({
      {"\x1b", "1B:01"},         {"\x1bx", "00:2D"},        {"\x1bX", "00:2D"},
      {"\x1b" "1", "00:78"},     {"\x1b=", "00:83"},        {"\x1b.", "1B:01 2E:34"},
      {"\x1b\x1b", "1B:01 1B:01"}, {"\x1b\r", "1B:01 0D:1C"}, {"\x1b[", "1B:01 5B:1A"},
  });
  // Without a terminal there is no timing: ESC and a letter are two keys.
  EXPECT_EQ(Typed("\x1bx", MachineFamily::IbmDosV, false), "1B:01 78:2D");
  EXPECT_EQ(Typed("\x1b\x1b[A", MachineFamily::IbmDosV, false), "1B:01 00:48");
  EXPECT_EQ(Typed("\x1bOP", MachineFamily::IbmDosV, false), "00:3B");
  EXPECT_EQ(Typed("\x1b", MachineFamily::IbmDosV, false), "1B:01");

  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(decoder.Holding()) << "an ESC waits for what may follow";
  decoder.Feed("[1", keys);
  decoder.Feed("5~", keys);
  EXPECT_EQ(Describe(MachineFamily::IbmDosV, keys), "00:3F") << "a sequence split over reads";
  EXPECT_FALSE(decoder.Holding());
}

TEST(HostKeys, APasteIsTextWhateverItHolds) {
  EXPECT_EQ(Typed("\x1b[200~ab\r\x1b[A\xE3\x81\x82\x7F\x1b[201~c"),
            "61:1E 62:30 0D:1C 5B:1A 41:1E 82:00 A0:00 63:2E");
  // The end marker split over reads, and an ESC in the paste that does not end it.
  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  for (const char* part : {"\x1b[20", "0~x\x1b", "[20", "1", "~y"}) decoder.Feed(part, keys);
  EXPECT_EQ(Describe(MachineFamily::IbmDosV, keys), "78:2D 79:15");
  EXPECT_TRUE(keys[0].pasted);
  EXPECT_FALSE(keys[1].pasted);
  keys.clear();
  decoder.Feed("\x1b[200~\x1b[20x\x1b[201~", keys);
  EXPECT_EQ(Describe(MachineFamily::IbmDosV, keys), "5B:1A 32:03 30:0B 78:2D");
}

// A paste holds text: an ESC or another control byte in it is no key (an ESC would cancel
// the line being edited), while CR, LF (as Enter, CR LF once) and TAB are.
TEST(HostKeys, APastesControlBytesOtherThanLineEndsAndTabAreDropped) {
  ExpectAll({
      {"\x1b[200~xy\x1b[Az\x1b[201~", "78:2D 79:15 5B:1A 41:1E 7A:2C"},
      {"\x1b[200~a\tb\x1b[201~", "61:1E 09:0F 62:30"},
      {"\x1b[200~a\nb\n\x1b[201~", "61:1E 0D:1C 62:30 0D:1C"},
      {"\x1b[200~a\r\nb\r\n\x1b[201~", "61:1E 0D:1C 62:30 0D:1C"},
      {"\x1b[200~a\n\n\r\rb\x1b[201~", "61:1E 0D:1C 0D:1C 0D:1C 0D:1C 62:30"},
      {"\x1b[200~\x01\x03\x08\x13\x1a\x7F\x1bq\x1b\x1b[201~", "71:10"},
      {"\x1b[200~\x1b[201~\x1b", "1B:01"},  // after the paste an ESC is the key again
  });
  EXPECT_EQ(Typed(std::string("\x1b[200~a\0b\x1b[201~", 15)), "61:1E 62:30");
}

// Without a terminal the keys are a script, a file of lines: LF and CR LF end a line as CR
// does. On a terminal Enter is CR, and LF is Ctrl-J.
TEST(HostKeys, LinesOfAScriptEndInLfOrCrLf) {
  struct Lines {
    const char* typed;
    const char* script;
    const char* terminal;
  };
  const Lines cases[] = {
      {"ab\n", "61:1E 62:30 0D:1C", "61:1E 62:30 0A:24"},
      {"ab\r\n", "61:1E 62:30 0D:1C", "61:1E 62:30 0D:1C 0A:24"},
      {"ab\r", "61:1E 62:30 0D:1C", "61:1E 62:30 0D:1C"},
      {"a\n\nb", "61:1E 0D:1C 0D:1C 62:30", "61:1E 0A:24 0A:24 62:30"},
      {"a\r\rb", "61:1E 0D:1C 0D:1C 62:30", "61:1E 0D:1C 0D:1C 62:30"},
      {"a\n\r", "61:1E 0D:1C 0D:1C", "61:1E 0A:24 0D:1C"},
      {"\r\x1bOP\n", "0D:1C 00:3B 0D:1C", "0D:1C 00:3B 0A:24"},
  };
  for (const Lines& c : cases) {
    const std::string typed = c.typed;
    EXPECT_EQ(Typed(typed, MachineFamily::IbmDosV, false), c.script) << testing::PrintToString(typed);
    EXPECT_EQ(Typed(typed, MachineFamily::IbmDosV, true), c.terminal) << testing::PrintToString(typed);
  }
  // CR and its LF in two reads are one line end.
  KeyDecoder decoder(false);
  std::vector<TerminalKey> keys;
  decoder.Feed("x\r", keys);
  decoder.Feed("\ny\n", keys);
  EXPECT_EQ(Describe(MachineFamily::IbmDosV, keys), "78:2D 0D:1C 79:15 0D:1C");
}

// The answers to the cursor query that come after the host stopped waiting: no keys, up
// to the device attributes, which come last; a modified F3 after them is a key again.
TEST(HostKeys, LateAnswersToTheCursorQueryAreNoKeys) {
  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed("\x1b[5;3R", keys);
  EXPECT_EQ(Describe(MachineFamily::IbmDosV, keys), "00:6A") << "unasked, it reads as Alt-F3";
  keys.clear();
  decoder.AwaitAnswers(true);
  decoder.Feed("x\x1b[5;3Ry\x1b[1;", keys);
  decoder.Feed("2R\x1b[?62;22cz\x1b[1;2R", keys);
  EXPECT_EQ(Describe(MachineFamily::IbmDosV, keys), "78:2D 79:15 7A:2C 00:56");
  EXPECT_FALSE(decoder.awaitingAnswers());
}

TEST(HostKeys, DeviceAttributesAreFoundAmongTypedKeys) {
  struct Answer {
    std::string text;
    bool found;
    std::string before, after;
  };
  const Answer answers[] = {
      {"\x1b[?62;22c", true, "", ""},
      {"ab\x1b[5;3R\x1b[?6cxy", true, "ab\x1b[5;3R", "xy"},
      {"\x1b[?c", true, "", ""},
      {"\x1b[?62;22", false, "\x1b[?62;22", ""},
      {"\x1b[62c", false, "\x1b[62c", ""},
      {"\x1b[?1x\x1b[?1;2c", true, "\x1b[?1x", ""},
  };
  for (const Answer& a : answers) {
    std::string text = a.text, after;
    EXPECT_EQ(FindDeviceAttributes(text, after), a.found) << testing::PrintToString(a.text);
    EXPECT_EQ(text, a.before);
    EXPECT_EQ(after, a.after);
  }
}

TEST(HostKeys, Pc98KeysAreTheDosProgrammableKeys) {
  ExpectAll(
      {
          {"\x1bOP", "#1"},        {"\x1b[21~", "#10"},      {"\x1b[1;2P", "#11"},
          {"\x1b[21;2~", "#20"},   {"\x1b[5~", "#21"},       {"\x1b[6~", "#22"},
          {"\x1b[2~", "#23"},      {"\x1b[3~", "#24"},       {"\x1b[A", "#25"},
          {"\x1b[D", "#26"},       {"\x1b[C", "#27"},        {"\x1b[B", "#28"},
          {"\x1b[F", "#29"},       {"\x1b[23~", "#30"},      {"\x1b[H", "#31"},
          {"\x1b[1;5A", "#25"},    {"\x1b[24~", ""},         {"\x1b[Z", "09"},
          {"a", "61"},             {"\x7F", "08"},           {"\xE3\x81\x82", "82 A0"},
          {"\x1bx", "1B 78"},
      },
      MachineFamily::Pc98);
}

TEST(HostKeys, CursorReportsAreFoundAmongTypedKeys) {
  struct Report {
    std::string text;
    bool found;
    int col, row;
    std::string rest;
  };
  const Report reports[] = {
      {"\x1b[5;3R", true, 2, 4, ""},
      {"x\x1b[12;80Ry", true, 79, 11, "xy"},
      {"\x1b[0;0R", true, 0, 0, ""},
      {"\x1b[;3R", false, 0, 0, "\x1b[;3R"},
      {"\x1b[5R", false, 0, 0, "\x1b[5R"},
      {"\x1b[1;2;3R", false, 0, 0, "\x1b[1;2;3R"},
      {"\x1b[99999999;99999999R", true, 99999, 99999, ""},
  };
  for (const Report& r : reports) {
    std::string text = r.text;
    int col = 0, row = 0;
    EXPECT_EQ(FindCursorReport(text, col, row), r.found) << testing::PrintToString(r.text);
    EXPECT_EQ(text, r.rest);
    if (r.found) {
      EXPECT_EQ(col, r.col);
      EXPECT_EQ(row, r.row);
    }
  }
}

}  // namespace
