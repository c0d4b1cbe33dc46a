// How keys travel through pxgcon without a terminal: standard input through the decoder,
// the machine's keyboard and the console to the program, on both families. Every key typed
// arrives, the run ends only where a key is needed, and random input ends cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/typeable_text.h"

namespace {

const std::string kProgram = std::string(PXG_BINARY_DIR) + "/pxgcon";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

struct Session {
  int status = -1;
  std::vector<std::string> log;
  std::string screen;
  std::string errors;
};

class PxgconKeys : public ScratchFolderTest {
 protected:
  Session Run(const std::string& keys, const std::string& machine, const std::string& input = "") {
    WriteFile(Path("keys"), keys);
    Session s;
    RunShell("timeout 60 " + kProgram + " --machine=" + machine + " --log=" + Path("log") + " --screen=" +
                 Path("screen") + " < " + (input.empty() ? Path("keys") : input) + " > " + Path("out") + " 2> " +
                 Path("err"),
             &s.status);
    s.log = Lines(ReadFile(Path("log")));
    s.screen = ReadFile(Path("screen"));
    s.errors = ReadFile(Path("err"));
    return s;
  }
};

const char* const kFamilies[] = {"ibm", "pc98-a000"};

struct KeysCase {
  const char* name;
  bool ibmOnly;
  std::string keys;
  int status;
  std::vector<std::string> log;  // the whole log
  std::string onScreen;          // a text the screen must hold
};

const KeysCase kCases[] = {
    // E0h typed as text is a key, never the grey keys' prefix.
    {"TrailByteE0", false, "\xE3\x82\x82\r", 0, {"82 E0 0D 0A ;0D"}, ""},
    {"LeadByteE0", false, "\xE6\xBC\xBE\r", 0, {"E0 40 0D 0A ;0D"}, ""},
    {"LeadByteE0WithAHook", false, ":hook X\r\xE6\xBC\xBE\r", 0, {"3A 68 6F 6F 6B 20 58 0D 0A ;0D", "E0 40 0D 0A ;0D"},
     "< \xE6\xBC\xBE"},
    // The output's break check only asks: the last line is read, echoed and logged.
    {"BreakCheckAtTheEndOfTheInput", false, ":break 1\rabcd\r", 0,
     {"3A 62 72 65 61 6B 20 31 0D 0A ;0D", "61 62 63 64 0D 0A ;0D"}, "< abcd"},
    // The bell's FlushKeys sees every key the host holds, beyond the BIOS buffer's 15.
    {"RefusedKeyFlushesAllTypedAhead", false, ":accept 41 5A\raBC\rdefghijklmnopqrstuvwxyz\r", 0,
     {"3A 61 63 63 65 70 74 20 34 31 20 35 41 0D 0A ;0D"}, ""},
    {"FinalEscBehindAFullBuffer", false, "abcdefghijklmnopqrstuvwxyz\x1b", 0, {"0D 0A ;1B"}, ""},
    // The codes an expansion queued are not expanded again.
    {"FunctionKeyThatQueuesItself", true, ":key 1 X\\x00\\x3B\r\x1bOP\r:quit 4\r", 4,
     {"3A 6B 65 79 20 31 20 58 5C 78 30 30 5C 78 33 42 0D 0A ;0D", "58 3B 0D 0A ;0D", "3A 71 75 69 74 20 34 0D 0A ;0D"},
     ""},
    // The break check takes nothing but Ctrl-S and Ctrl-C.
    {"BreakCheckKeepsTypedKeys", false, ":break 1\r:write hello world\r", 0,
     {"3A 62 72 65 61 6B 20 31 0D 0A ;0D", "3A 77 72 69 74 65 20 68 65 6C 6C 6F 20 77 6F 72 6C 64 0D 0A ;0D"},
     "hello world"},
    {"BreakCheckKeepsAnExpansion", true, ":break 1\r:key 1 dir~\r\x1bOP", 0,
     {"3A 62 72 65 61 6B 20 31 0D 0A ;0D", "3A 6B 65 79 20 31 20 64 69 72 7E 0D 0A ;0D", "64 69 72 0D 0A ;0D"},
     "< dir"},
    {"BreakCheckCtrlCStops", false, ":break 1\r:write abc\r\x03", 1, {"3A 62 72 65 61 6B 20 31 0D 0A ;0D"}, ""},
    // No input at all: the first read needs a key, and the run ends.
    {"NoInput", false, "", 0, {}, ""},
};

TEST_F(PxgconKeys, EveryKeyArrivesOnBothFamilies) {
  for (const char* family : kFamilies)
    for (const KeysCase& c : kCases) {
      if (c.ibmOnly && std::string(family) != "ibm") continue;
      SCOPED_TRACE(std::string(family) + " " + c.name);
      const Session s = Run(c.keys, family);
      EXPECT_EQ(s.status, c.status);
      EXPECT_EQ(s.log, c.log);
      if (!c.onScreen.empty()) {
        EXPECT_NE(s.screen.find(c.onScreen), std::string::npos) << s.screen;
      }
      EXPECT_EQ(s.errors, "");
    }
}

// Standard input that can give no key: at its end, /dev/null, closed. The run ends when
// the program first needs a key.
TEST_F(PxgconKeys, InputThatCanGiveNoKeyEndsTheRun) {
  for (const char* family : kFamilies) {
    SCOPED_TRACE(family);
    EXPECT_EQ(Run("", family, "/dev/null").status, 0);
    int status = -1;
    RunShell("timeout 60 " + kProgram + " --machine=" + family + " <&- > /dev/null 2> " + Path("err"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(Path("err")), "");
  }
}

// Random lines of every typeable character, pasted through standard input, come back in
// the log exactly.
TEST_F(PxgconKeys, RandomTypedLinesComeBackExactly) {
  for (const char* family : kFamilies) {
    std::mt19937 random(std::string(family) == "ibm" ? 3 : 4);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(family) + " round " + std::to_string(round));
      const TypedLines t = RandomTypedLines(random, 40, 80, ":");
      std::string keys;
      for (const std::string& k : t.keys) keys += k;
      const Session s = Run(keys, family);
      EXPECT_EQ(s.status, 0);
      ASSERT_EQ(s.log.size(), t.lines.size());
      for (size_t i = 0; i < t.lines.size(); ++i) ASSERT_EQ(s.log[i], Hex(t.lines[i]) + "0D 0A ;0D") << "line " << i;
      EXPECT_EQ(s.errors, "");
    }
  }
}

// Random bytes on standard input: whatever they do, the run ends by itself with the
// normal end or a stop (Ctrl-C under the break check), and nothing is reported.
TEST_F(PxgconKeys, RandomBytesEndCleanly) {
  std::mt19937 random(12);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const char* family : kFamilies)
    for (int run = 0; run < 30; ++run) {
      SCOPED_TRACE(std::string(family) + " run " + std::to_string(run));
      std::string keys(3000, '\0');
      for (char& b : keys) b = static_cast<char>(byte(random));
      const Session s = Run(keys, family);
      EXPECT_TRUE(s.status == 0 || s.status == 1) << s.status;
      EXPECT_EQ(s.errors, "");
    }
}

}  // namespace
