// pxgcon without a terminal: keys come from standard input, and the log and the screen it
// leaves show what the console's editor, key reader and commands did.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kProgram = std::string(PXG_BINARY_DIR) + "/pxgcon";

struct Session {
  int status = -1;
  std::vector<std::string> log;
  std::vector<std::string> screen;  // rows, then "cursor C R"
  std::string errors;
};

class PxgconTest : public ScratchFolderTest {
 protected:
  Session Run(const std::string& keys, const std::string& machine = "ibm") {
    WriteFile(Path("keys"), keys);
    Session s;
    RunShell(kProgram + " --machine=" + machine + " --log=" + Path("log") + " --screen=" + Path("screen") + " < " +
                 Path("keys") + " > " + Path("out") + " 2> " + Path("err"),
             &s.status);
    s.log = Lines(ReadFile(Path("log")));
    s.screen = Lines(ReadFile(Path("screen")));
    s.errors = ReadFile(Path("err"));
    return s;
  }
};

const char* const kMachines[] = {"ibm", "pc98-a000"};

// Terminal sequences as the decoder takes them.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F";
const std::string kInsert = "\x1b[2~", kDelete = "\x1b[3~", kF1 = "\x1bOP", kBackspace = "\x7f";

struct EditCase {
  const char* name;
  std::string keys;
  const char* log;  // the log line of the first edited line
};

// The editor's main paths; the same keys do the same on both families.
const EditCase kEditCases[] = {
    {"typed_and_enter", "abc\r", "61 62 63 0D 0A ;0D"},
    {"empty_line", "\r", "0D 0A ;0D"},
    {"backspace_in_the_middle", "abc" + kLeft + kLeft + kBackspace + "x\r", "78 62 63 0D 0A ;0D"},
    {"delete_at_the_cursor", "abc" + kLeft + kLeft + kDelete + "\r", "61 63 0D 0A ;0D"},
    {"insert_switches_to_overwrite", "abc" + kLeft + kLeft + kInsert + "X\r", "61 58 63 0D 0A ;0D"},
    {"right_after_left", "abc" + kLeft + kLeft + kRight + "X\r", "61 62 58 63 0D 0A ;0D"},
    {"end_clears_the_line", "abc" + kEnd + "z\r", "7A 0D 0A ;0D"},
    {"home_rings_and_changes_nothing", "ab" + kHome + "c\r", "61 62 63 0D 0A ;0D"},
    {"escape_gives_the_empty_initial_text", "abc\x1b", "0D 0A ;1B"},
    {"japanese_as_shift_jis", "\xe6\x97\xa5\xe6\x9c\xac\r", "93 FA 96 7B 0D 0A ;0D"},
    {"half_width_katakana_as_one_byte", "\xef\xbd\xb1\r", "B1 0D 0A ;0D"},
    {"backspace_takes_a_whole_double_byte_character", "a\xe6\x97\xa5" + kBackspace + "b\r", "61 62 0D 0A ;0D"},
    {"tab_rings_unless_a_terminator", "a\tb\r", "61 62 0D 0A ;0D"},
};

TEST_F(PxgconTest, EditorMainPathsOnBothFamilies) {
  for (const char* machine : kMachines) {
    for (const EditCase& c : kEditCases) {
      SCOPED_TRACE(std::string(machine) + " " + c.name);
      const Session s = Run(c.keys, machine);
      EXPECT_EQ(s.status, 0);
      ASSERT_GE(s.log.size(), 1u);
      EXPECT_EQ(s.log[0], c.log);
    }
  }
}

TEST_F(PxgconTest, IbmF1WithoutDefinitionEndsNothingAndEntersItsScanCode) {
  // The 0 rings the bell; the scan code 3Bh that follows is typed as ';'.
  const Session s = Run(kF1 + "\r");
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0], "3B 0D 0A ;0D");
}

TEST_F(PxgconTest, LineIsEchoedUnderThePromptAndTheScreenEndsWithTheCursor) {
  const Session s = Run("abc\r\xe6\x97\xa5\xe6\x9c\xac\r");
  ASSERT_GE(s.screen.size(), 26u);
  EXPECT_EQ(s.screen[0], "> abc");
  EXPECT_EQ(s.screen[1], "< abc");
  EXPECT_EQ(s.screen[2], "> \xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(s.screen[3], "< \xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(s.screen[4], ">");
  EXPECT_EQ(s.screen[25], "cursor 2 4");
}

TEST_F(PxgconTest, FunctionKeyDefinedWithKeyExpandsOnBothFamilies) {
  for (const char* machine : kMachines) {
    SCOPED_TRACE(machine);
    // A CR in the text ends the line on both families (the tilde is IBM's notation only).
    const Session s = Run(":key 1 hello\\x0D\r" + kF1, machine);
    ASSERT_EQ(s.log.size(), 2u);
    EXPECT_EQ(s.log[1], "68 65 6C 6C 6F 0D 0A ;0D");
    EXPECT_EQ(s.screen[1], "> hello");
    EXPECT_EQ(s.screen[2], "< hello");
  }
}

struct CommandCase {
  const char* name;
  std::string keys;
  std::vector<std::string> log;     // every log line after the commands' own
  std::vector<std::string> screen;  // the first rows
};

const CommandCase kCommandCases[] = {
    {"write_with_escapes", ":write x\\x41\\\\y\r", {}, {"> :write x\\x41\\\\y", "xA\\y>"}},
    {"where_after_goto", ":goto 10 5\r:where\r", {}, {"> :goto 10 5", "", "", "", "         > :where", "1 6"}},
    {"initial_text_with_start_position", ":initial 2 abc\rX\r", {"61 58 62 63 0D 0A ;0D"}, {}},
    {"linemax_for_the_next_line", ":linemax 3\rabcd\r", {"61 62 63 0D 0A ;0D"}, {}},
    {"terminator_keys", ":term 09\rab\t", {"61 62 0D 0A ;09"}, {}},
    {"clear_on_first_key", ":clearfirst\r:initial 1 abc\rx\r", {"78 0D 0A ;0D"}, {}},
    {"overwrite", ":overwrite\r:initial 1 abc\rX\r", {"58 62 63 0D 0A ;0D"}, {}},
    {"keys_from_keyfile", ":keys 3\rab\xe6\x97\xa5", {"K 61 62 93"}, {}},
    {"unknown_command_rings_and_goes_on", ":bogus\rz\r", {"7A 0D 0A ;0D"}, {"> :bogus", "> z", "< z"}},
    {"window_and_cls", ":window 1 3 80 4\r:cls\rq\r", {"71 0D 0A ;0D"}, {"> :window 1 3 80 4", "", "< q", ">"}},
    {"hook_on_code_1e", ":hook [H]\r:key 2 \\x1E\rab\x1bOQ\r", {"61 62 0D 0A ;0D"}, {}},
    // Input's line ends at the CR taken as a trail byte; the rest is read without an edit.
    {"return_as_trail_byte_logs_the_edited_line_once", ":key 1 \\x81\r" + kF1 + "\rz\r", {"81 0D 7A 0D 0A ;0D"}, {}},
    // A number beyond what its argument holds is the nearest value it can hold.
    {"linemax_beyond_a_byte_is_the_most", ":linemax 256\rabc\r", {"61 62 63 0D 0A ;0D"}, {}},
    {"initial_position_beyond_16_bits_is_the_end", ":initial 40000 abc\rX\r", {"61 62 63 58 0D 0A ;0D"}, {}},
    {"key_number_beyond_16_bits_is_no_key", ":key 65537 zz\r" + kF1 + "\r", {"3B 0D 0A ;0D"}, {}},
    {"keyline_beyond_a_byte_shows_the_line", ":keyline 256\r", {}, {"", ">"}},
    {"window_corner_beyond_a_byte_is_ignored", ":window 257 1 80 25\rq\r", {"71 0D 0A ;0D"},
     {"> :window 257 1 80 25", "> q", "< q"}},
};

TEST_F(PxgconTest, Commands) {
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(c.name);
    const Session s = Run(c.keys);
    EXPECT_EQ(s.status, 0);
    // Logged lines that start with ":" are the commands themselves.
    std::vector<std::string> rest;
    for (const std::string& line : s.log)
      if (line.rfind("3A ", 0) != 0) rest.push_back(line);
    EXPECT_EQ(rest, c.log);
    for (size_t i = 0; i < c.screen.size(); ++i) {
      ASSERT_LT(i, s.screen.size());
      EXPECT_EQ(s.screen[i], c.screen[i]) << "row " << i;
    }
  }
}

TEST_F(PxgconTest, EndsWithTheCodeItIsGiven) {
  Session s = Run(":quit 7\rnot read\r");
  EXPECT_EQ(s.status, 7);
  EXPECT_EQ(s.log.size(), 1u);

  s = Run(":error 101\r");
  EXPECT_EQ(s.status, 101);
  EXPECT_EQ(s.errors, "Runtime error 101 at 0004:0010.\r\n");
  EXPECT_FALSE(s.screen.empty()) << "the screen is written before the report";

  s = Run(":break 1\rab\x03" "cd\r");
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.log.size(), 1u);

  // A NUL (Ctrl-Space, Ctrl-@) is the BIOS's 00h with scan code 03h on IBM, which the key
  // reader takes as Ctrl-C; PC-98 DOS gives a 00h that the editor does not enter.
  const std::string nul = std::string(":break 1\rab") + '\0' + "cd\r";
  s = Run(nul);
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.log.size(), 1u);
  s = Run(nul, "pc98-a000");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.log.back(), "61 62 63 64 0D 0A ;0D");

  // Without ":break 1" Ctrl-C is a code like any other: the editor rings.
  s = Run("ab\x03" "c\r");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.log.back(), "61 62 63 0D 0A ;0D");
}

TEST_F(PxgconTest, KeyLineTakesTheBottomRowAndIsRemovedAtTheEnd) {
  const Session s = Run(":key 1 \\xFEHELP1abc\r:keyline 1\r");
  ASSERT_EQ(s.screen.size(), 26u);
  // Showing the line scrolled the text clear of the bottom row; the cursor kept its place
  // in the window.
  EXPECT_EQ(s.screen[0], "> :keyline 1");
  EXPECT_EQ(s.screen[1], "");
  EXPECT_EQ(s.screen[2], ">");
  // The console's exit took the line away again: the row is blank.
  EXPECT_EQ(s.screen[24], "");
  EXPECT_EQ(s.screen[25], "cursor 2 2");
}

TEST_F(PxgconTest, NumbersBeyondTheirRangeEndWithTheNearestCode) {
  struct Case {
    const char* keys;
    int status;
    const char* errors;
  };
  const Case kCases[] = {
      {":quit 255\r", 255, ""},
      {":quit 256\r", 255, ""},
      {":quit 300\r", 255, ""},
      {":quit 99999999999999999999\r", 255, ""},
      {":quit -1\r", 0, ""},
      {":error 256\r", 255, "Runtime error 255 at 0004:0010.\r\n"},
      {":error 1000000000000\r", 255, "Runtime error 255 at 0004:0010.\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    const Session s = Run(c.keys);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.errors, c.errors);
  }
}

// A shell command line with pxgcon's keys on standard input, its errors in "err".
int RunRedirected(const std::string& folder, const std::string& keys, const std::string& arguments) {
  WriteFile(folder + "/keys", keys);
  int status = -1;
  RunShell("cd " + folder + " && " + kProgram + " " + arguments, &status);
  return status;
}

TEST_F(PxgconTest, AWriteToTheLogOrTheScreenThatFailsIsToldWithExitCode2) {
  struct Case {
    const char* name;
    const char* keys;
    const char* arguments;
  };
  const Case kCases[] = {
      {"log on a full disk", "abc\r:quit 3\r", "--log=/dev/full"},
      {"screen on a full disk", ":quit 3\r", "--screen=/dev/full"},
      // The failed file is the end that counts, in place of the run-time error.
      {"screen on a full disk after a run-time error", ":error 5\r", "--log=log --screen=/dev/full"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunRedirected(folder, c.keys, std::string(c.arguments) + " < keys 2> err"), 2);
    EXPECT_EQ(ReadFile(Path("err")), "pxgcon: /dev/full: No space left on device\n");
  }
}

TEST_F(PxgconTest, ClosedStandardHandlesAreNotTakenByItsFiles) {
  // Without standard error the report goes nowhere, never into the log.
  EXPECT_EQ(RunRedirected(folder, "x\r:error 7\r", "--log=log < keys 2>&-"), 7);
  EXPECT_EQ(Lines(ReadFile(Path("log"))), (std::vector<std::string>{"78 0D 0A ;0D", "3A 65 72 72 6F 72 20 37 0D 0A ;0D"}));

  EXPECT_EQ(RunRedirected(folder, "x\r:quit 4\r", "--log=log --screen=screen < keys >&- 2> err"), 4);
  EXPECT_EQ(Lines(ReadFile(Path("log"))).size(), 2u);
  EXPECT_EQ(Lines(ReadFile(Path("screen"))).at(1), "< x");
  EXPECT_EQ(ReadFile(Path("err")), "");

  // Without standard input there are no keys: the first one needed ends the session.
  EXPECT_EQ(RunRedirected(folder, "", "--log=log --screen=screen <&- 2> err"), 0);
  EXPECT_EQ(ReadFile(Path("log")), "");
  EXPECT_EQ(Lines(ReadFile(Path("screen"))).at(0), ">");
  EXPECT_EQ(ReadFile(Path("err")), "");
}

}  // namespace
