// The programs' command lines as a user meets them: --help and --version, mistakes told
// with a pointer to --help and exit code 2, values given both ways, whole file names, and
// files that cannot be written found before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

// Drives the built programs through the shell and compares their exit codes, output streams and
// files with expected text. The tests go through Run, which feeds the keys from a file and gathers
// status, standard output and standard error into an Outcome. Most tests walk a table of cases,
// with SCOPED_TRACE naming the case in a failure. The cases of one test share the scratch folder,
// so where a case depends on a file's content, the file is removed or written anew before the run.
// The session tests end their keys with ':quit N', so that N as exit code proves the session ran.
const std::string kBinaries = std::string(PXG_BINARY_DIR) + "/";

// The version the build gives the programs, read where it is set.
std::string ProjectVersion() {
  // The expected version comes from the build script, so raising it there needs no change here.
  // "project(pxgconv VERSION 1.2.3" would give "1.2.3"; with no match "(none)" shows up in the
  // failed comparison. The text has to stay a named string, because the match refers into it until
  // the result is copied out.
  std::ifstream in(std::string(PXG_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(project\(pxgconv VERSION ([0-9.]+))"))) return "(none)";
  return m[1];
}

struct Outcome {
  // No exit code is -1, so a status that was never filled in cannot pass for an expected one.
  int status = -1;
  std::string out;
  std::string err;
};

class ProgramInterfaceTest : public ScratchFolderTest {
 protected:
  // Runs a shell command line in the scratch folder with keys on standard input.
  Outcome Run(const std::string& command, const std::string& keys = "") {
    // Keys, output and errors are files in the scratch folder, so a test must not use the names
    // keys, out and err for its own files. The redirections stand after the command and bind to
    // its last part only.
    WriteFile(Path("keys"), keys);
    Outcome o;
    RunShell("cd " + folder + " && " + command + " < keys > out 2> err", &o.status);
    o.out = ReadFile(Path("out"));
    o.err = ReadFile(Path("err"));
    return o;
  }
};

// Builds the whole of standard error, so the comparison also catches any additional line. For
// "pxgcon" and "extra operand 'picture'" it gives "pxgcon: extra operand 'picture'" and then "Try
// 'pxgcon --help'.", each ended by a line feed.
std::string UsageError(const std::string& program, const std::string& reason) {
  return program + ": " + reason + "\nTry '" + program + " --help'.\n";
}

struct UsageCase {
  const char* name;
  std::string arguments;
  std::string error;  // the reason; empty for a run that is no mistake
};

TEST_F(ProgramInterfaceTest, MistakesOnTheCommandLineAreToldWithAPointerToHelp) {
  const char* const kPrograms[] = {"pxgcon", "pxgscreen"};
  const UsageCase kCases[] = {
      {"unknown option", "--bogus", "unrecognized option '--bogus'"},
      {"unknown option with a value", "--bogus=1", "unrecognized option '--bogus=1'"},
      {"short option", "-x", "unrecognized option '-x'"},
      {"missing value", "--machine", "option '--machine' requires an argument"},
      {"value where none is taken", "--help=yes", "option '--help' doesn't allow an argument"},
      {"unknown machine", "--machine=pc99",
       "invalid argument 'pc99' for '--machine'\nValid arguments are: ibm, pc98-a000, pc98-e000, pc98-bios"},
      {"operand", "picture", "extra operand 'picture'"},
      {"an option after -- is an operand", "-- --machine=ibm", "extra operand '--machine=ibm'"},
  };
  for (const char* program : kPrograms) {
    for (const UsageCase& c : kCases) {
      SCOPED_TRACE(std::string(program) + " " + c.name);
      const Outcome o = Run(kBinaries + program + " " + c.arguments);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, UsageError(program, c.error));
    }
  }
  // pxgcon's own options.
  const UsageCase kPxgconCases[] = {
      {"missing log name", "--log", "option '--log' requires an argument"},
      {"missing screen name", "--machine=ibm --screen", "option '--screen' requires an argument"},
      {"empty log name", "--log=", "invalid argument '' for '--log'"},
      {"empty screen name", "--screen ''", "invalid argument '' for '--screen'"},
  };
  for (const UsageCase& c : kPxgconCases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(kBinaries + "pxgcon " + c.arguments, ":quit 3\r");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, UsageError("pxgcon", c.error));
  }
}

TEST_F(ProgramInterfaceTest, HelpAndVersionOnStandardOutput) {
  struct Case {
    const char* program;
    std::vector<std::string> helpHolds;  // what --help must tell
  };
  const Case kCases[] = {
      {"pxgcon",
       {"Usage: pxgcon [OPTION]...", "--machine=NAME", "ibm (IBM DOS/V, the default)", "pc98-bios", "--log=FILE",
        "--screen=FILE", ".png", "--record=FILE", "asciicast v2", "--version", "A session ends with ':quit N'", "input is used up", ":write TEXT",
        ":window X1 Y1 X2 Y2", ":initial N TEXT", ":error N", ":quit [N]", "Exit status"}},
      {"pxgscreen",
       {"Usage: pxgscreen [OPTION]...", "--machine=NAME", "ibm (IBM DOS/V, the default)", "pc98-e000",
        "--screen=FILE", ".svg", "any other key ends", "Exit status"}},
      {"pxgconv",
       {"Usage: pxgconv [OPTION]... [/H]", "pxg_temp.txt", "/H", "half width", "-n, --dry-run", "--check",
        "-b, --backup", "--shift-jis", "--version", "Exit status"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    const Outcome help = Run(kBinaries + c.program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string& text : c.helpHolds) EXPECT_NE(help.out.find(text), std::string::npos) << text;
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;

    const Outcome version = Run(kBinaries + c.program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(c.program) + " (pxgconv) " + ProjectVersion() + "\n");
    EXPECT_EQ(version.err, "");
  }
  // A full disk takes no help: that is told.
  const Outcome full = Run("sh -c '" + kBinaries + "pxgcon --help > /dev/full'");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "pxgcon: write error: No space left on device\n");
}

// Output that standard output does not take is told, never an exit code 0 over a lost
// picture or help; a run that writes nothing there is not disturbed by it.
TEST_F(ProgramInterfaceTest, AFailedWriteToStandardOutputIsTold) {
  struct Case {
    const char* program;
    const char* arguments;
    const char* keys;
    int status;
    bool told;  // "PROGRAM: write error: No space left on device"
  };
  const Case kCases[] = {
      {"pxgscreen", "", "", 2, true},  // the picture as text, without a terminal
      {"pxgscreen", "--machine=pc98-a000", "", 2, true},
      {"pxgscreen", "--help", "", 2, true},
      {"pxgscreen", "--version", "", 2, true},
      {"pxgcon", "--help", "", 2, true},
      {"pxgcon", "--version", "", 2, true},
      {"pxgconv", "--help", "", 2, true},
      {"pxgconv", "--version", "", 2, true},
      // Without a terminal a session draws into memory: nothing reaches standard output.
      {"pxgcon", "", "abc\r:quit 3\r", 3, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const Outcome o = Run("sh -c '" + kBinaries + c.program + " " + c.arguments + " > /dev/full'", c.keys);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.told ? std::string(c.program) + ": write error: No space left on device\n" : "");
  }
}

TEST_F(ProgramInterfaceTest, OptionValuesTakeBothFormsAndTheLastOneCounts) {
  const std::string keys = "abc\r:quit 3\r";
  // In the third form the log name and the machine are given twice. The log must turn up in "log",
  // not "other", and the key line of the PC-98 shows that the later machine replaced ibm.
  const char* const kForms[] = {
      "--machine=pc98-a000 --log=log --screen=screen",
      "--machine pc98-a000 --log log --screen screen",
      "--log=other --machine=ibm --log log --screen=screen --machine pc98-a000",
      "--mach=pc98-a000 --lo log --scr screen",  // unambiguous abbreviations, as getopt_long takes them
  };
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    // Without the removal, files left by the form before could satisfy the checks for a form that
    // wrote nothing.
    std::filesystem::remove(Path("log"));
    std::filesystem::remove(Path("screen"));
    const Outcome o = Run(kBinaries + "pxgcon " + form, keys);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "");
    const std::vector<std::string> log = Lines(ReadFile(Path("log")));
    // Stops the test here on a wrong count, since the lines are indexed next.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "61 62 63 0D 0A ;0D");
    const std::vector<std::string> screen = Lines(ReadFile(Path("screen")));
    ASSERT_EQ(screen.size(), 26u);
    EXPECT_EQ(screen[1], "< abc");
    // The PC-98's DOS key line in the bottom row tells the machine.
    EXPECT_NE(screen[24].find("dir"), std::string::npos) << screen[24];
  }
  const Outcome picture = Run(kBinaries + "pxgscreen --machine pc98-bios");
  EXPECT_EQ(picture.status, 0);
  // rfind from position 0 can only match at the start, so this asks whether the output begins with
  // the text.
  EXPECT_EQ(picture.out.rfind("pxgscreen on pc98-bios\n", 0), 0u) << picture.out.substr(0, 80);
}

TEST_F(ProgramInterfaceTest, FileNamesAreUsedWhole) {
  // 306 bytes: more than a 255-byte string would hold.
  const std::string deep = folder + "/" + std::string(200, 'a') + "/" + std::string(90, 'b');
  std::filesystem::create_directories(deep);
  const std::string log = deep + "/log", screen = deep + "/screen";
  // The fixed parts come to 296 bytes and the scratch folder's name adds the rest, so the length
  // is checked before anything relies on it.
  ASSERT_GT(log.size(), 300u);
  const Outcome o = Run(kBinaries + "pxgcon --log=" + log + " --screen " + screen, "hello\r:quit 4\r");
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "");
  // at() throws when the file has no lines, which gtest reports as a failure, where [] would read
  // past the end.
  EXPECT_EQ(Lines(ReadFile(log)).at(0), "68 65 6C 6C 6F 0D 0A ;0D");
  EXPECT_EQ(Lines(ReadFile(screen)).at(1), "< hello");
}

TEST_F(ProgramInterfaceTest, FilesThatCannotBeWrittenEndTheProgramBeforeItRuns) {
  WriteFile(Path("plain"), "a file");
  std::filesystem::create_directory(Path("folder"));
  struct Case {
    const char* name;
    std::string arguments;
    std::string error;
  };
  const Case kCases[] = {
      {"screen in a missing folder", "--log=log --screen=missing/screen",
       "pxgcon: missing/screen: No such file or directory\n"},
      {"screen under a file", "--screen=plain/screen --log=log", "pxgcon: plain/screen: Not a directory\n"},
      {"screen that is a folder", "--log=log --screen=folder", "pxgcon: folder: Is a directory\n"},
      {"log in a missing folder", "--log=missing/log --screen=screen",
       "pxgcon: missing/log: No such file or directory\n"},
      {"picture in a missing folder", "--log=log --screen=missing/s.png",
       "pxgcon: missing/s.png: No such file or directory\n"},
      {"recording that is a folder", "--log=log --record=folder", "pxgcon: folder: Is a directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(kBinaries + "pxgcon " + c.arguments, "typed\r:quit 3\r");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.error);
    EXPECT_EQ(o.out, "");
    // No session ran: nothing was logged.
    EXPECT_EQ(ReadFile(Path("log")), "");
  }
  if (::geteuid() != 0) {  // root writes into any folder
    std::filesystem::create_directory(Path("locked"));
    ::chmod(Path("locked").c_str(), 0500);
    const Outcome o = Run(kBinaries + "pxgcon --screen=locked/screen", ":quit 3\r");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "pxgcon: locked/screen: Permission denied\n");
  }
}

// Options in any order, as GNU tools read them; a word that is no option keeps its old
// meaning (the first is "/H" or full width), and a mistyped option changes nothing.
TEST_F(ProgramInterfaceTest, PxgconvReadsOptionsAsGnuToolsAndNoMistakeConverts) {
  const std::string kCommands = "ch 1 2 3 4 \"\xb1\r\n";  // half-width katakana A
  const std::string kFullWidthLine = "\"\x83\x41\r\n";  // its text in full width
  enum Result { Unchanged, FullWidth, HalfWidth };
  struct Case {
    const char* arguments;
    int status;
    Result result;
    const char* outStarts;
    std::string err;
  };
  const Case kCases[] = {
      {"--help", 0, Unchanged, "Usage: pxgconv [OPTION]... [/H]", ""},
      {"--hel", 0, Unchanged, "Usage: pxgconv", ""},  // an abbreviation, as getopt_long takes it
      {"--version", 0, Unchanged, "pxgconv (pxgconv) ", ""},
      {"/H --help", 0, Unchanged, "Usage: pxgconv", ""},
      {"-h", 2, Unchanged, "", UsageError("pxgconv", "unrecognized option '-h'")},
      {"--helpx", 2, Unchanged, "", UsageError("pxgconv", "unrecognized option '--helpx'")},
      {"--HELP", 2, Unchanged, "", UsageError("pxgconv", "unrecognized option '--HELP'")},
      {"--check=yes", 2, Unchanged, "", UsageError("pxgconv", "option '--check' doesn't allow an argument")},
      {"/H -x", 2, Unchanged, "", UsageError("pxgconv", "unrecognized option '-x'")},
      {"", 0, FullWidth, "", ""},
      {"/h", 0, FullWidth, "", ""},
      {"/H", 0, HalfWidth, "", ""},
      {"word /H", 0, FullWidth, "", ""},  // only the first word counts
      {"-b /H", 0, HalfWidth, "", ""},
      {"/H --backup", 0, HalfWidth, "", ""},
      {"-- -h", 0, FullWidth, "", ""},  // after "--" a word, not an option
      {"-- /H", 0, HalfWidth, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    std::filesystem::remove(Path("pxg_temp.txt~"));
    WriteFile(Path("pxg_temp.txt"), kCommands);
    const Outcome o = Run(kBinaries + "pxgconv " + c.arguments);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out.rfind(c.outStarts, 0), 0u) << o.out.substr(0, 80);
    const std::string after = ReadFile(Path("pxg_temp.txt"));
    const std::string lastText = after.substr(after.rfind('"'));
    switch (c.result) {
      case Unchanged: EXPECT_EQ(after, kCommands); break;
      case FullWidth: EXPECT_EQ(lastText, kFullWidthLine) << after; break;
      case HalfWidth: EXPECT_EQ(lastText, "\"\xb1\r\n") << after; break;
    }
    EXPECT_EQ(std::filesystem::exists(Path("pxg_temp.txt~")), std::string(c.arguments).find('b') != std::string::npos &&
                                                                  c.result != Unchanged);
    EXPECT_FALSE(std::filesystem::exists(Path("pxg_temp.$$$")));
  }
}

// A dry run and a check on the terminal-less host: the answer on standard output, the
// folder untouched; a failed write to standard output is told.
TEST_F(ProgramInterfaceTest, PxgconvDryRunAndCheckChangeNothing) {
  const std::string kCommands = "lg5\r\nch 1 2 x 4 \"\xb1\r\nzz top\r\n";
  WriteFile(Path("pxg_temp.txt"), kCommands);
  const Outcome dry = Run(kBinaries + "pxgconv -n /H");
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.out.rfind("hd\r\nlg5\r\nly0\r\ncn0\r\nlg5\r\nch", 0), 0u) << dry.out;
  EXPECT_EQ(dry.out.substr(dry.out.size() - 4), "\"\xb1\r\n");
  EXPECT_EQ(ReadFile(Path("pxg_temp.txt")), kCommands);
  // What the dry run wrote is what the run then writes.
  Run(kBinaries + "pxgconv /H");
  EXPECT_EQ(ReadFile(Path("pxg_temp.txt")), dry.out);

  WriteFile(Path("pxg_temp.txt"), kCommands);
  const Outcome check = Run(kBinaries + "pxgconv --check");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "pxg_temp.txt:2: 'x' is no number, read as 0\npxg_temp.txt:3: unknown line, dropped\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(ReadFile(Path("pxg_temp.txt")), kCommands);
  WriteFile(Path("pxg_temp.txt"), "lg5\r\n");
  const Outcome clean = Run(kBinaries + "pxgconv --check");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");

  const Outcome full = Run("sh -c '" + kBinaries + "pxgconv --dry-run > /dev/full'");
  EXPECT_EQ(full.status, 101);
  EXPECT_EQ(full.err, "Runtime error 101 at 0001:0080.\r\npxgconv: standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(Path("pxg_temp.txt")), "lg5\r\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"err", "keys", "out", "pxg_temp.txt"}));

  WriteFile(Path("pxg_temp.txt"), kCommands);  // with something to say
  const Outcome fullCheck = Run("sh -c '" + kBinaries + "pxgconv --check > /dev/full'");
  EXPECT_EQ(fullCheck.status, 2);
  EXPECT_EQ(fullCheck.err, "pxgconv: write error: No space left on device\n");
}

}  // namespace
