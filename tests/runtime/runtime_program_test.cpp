// The program's end: the exit chain, the run-time error report, the exit code, the
// parameters and the standard streams.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "runtime/program.h"
#include "runtime/standard_streams.h"
#include "tests/support/captured_report.h"
#include "tests/support/redirected_handle.h"
#include "tests/support/scratch_folder.h"

namespace {

// Everything the exit procedures and the report writer did, in order.
std::string& trace = capturedReport;

// Returns the exit code and leaves the marks and the report in trace. They share one string, so
// comparing it checks their order too.
int RunTraced(std::function<void()> body) { return RunCapturingReport(std::move(body)); }

// Three procedures that install and hand on the way the system's own do.
ExitProcedure savedByFirst, savedBySecond, savedByThird;
// Puts the saved procedure back before anything else, so the chain goes on with the next one even
// if the rest of this procedure ends the program.
void FirstExit() {
  exitProc = savedByFirst;
  trace += "[first]";
}
void SecondExit() {
  exitProc = savedBySecond;
  trace += "[second]";
}
// Each step saves the current head and then takes its place. Afterwards exitProc leads to
// SecondExit, then to FirstExit, then to whatever was there before, which is why the last
// installed runs first.
void InstallFirstAndSecond() {
  savedByFirst = exitProc;
  exitProc = FirstExit;
  savedBySecond = exitProc;
  exitProc = SecondExit;
}

// A global, because an exit procedure takes no arguments and has no other way to learn what to do.
std::function<void()> thirdAction;
// Hands on before it runs the action. The action may be a Halt that does not return, and the
// second and first procedures must still get their turn.
void ThirdExit() {
  exitProc = savedByThird;
  trace += "[third]";
  thirdAction();
}
void InstallThird(std::function<void()> action) {
  thirdAction = std::move(action);
  savedByThird = exitProc;
  exitProc = ThirdExit;
}

// One way for a program to end. The first test calls end from the body, the next one from inside
// an exit procedure.
struct EndCase {
  const char* name;
  std::function<void()> end;
  int code;
  const char* trace;
};

TEST(ExitChain, RunsOnceInReverseOrderOnEveryEnd) {
  const EndCase cases[] = {
      {"return", [] {}, 0, "[body ran on][second][first]"},
      {"Halt", [] { Halt(3); }, 3, "[second][first]"},
      {"RunError", [] { RunError(101, kSiteWrite); }, 101, "[second][first]Runtime error 101 at 0001:0040.\r\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    int code = RunTraced([&] {
      InstallFirstAndSecond();
      c.end();
      // Reached only when end returns. The mark in the "return" case alone shows that Halt and
      // RunError leave the body at once.
      trace += "[body ran on]";
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(trace, c.trace);
    // Each procedure gave back what it had saved, so the chain is empty again and the next round
    // starts clean.
    EXPECT_EQ(exitProc, nullptr);
  }
}

// The body returns normally, which alone would give code 0. The third procedure then ends the
// program again, and its code replaces the 0. It has already handed on, so it does not run a
// second time.
TEST(ExitChain, AnEndInsideAnExitProcedureCountsAndTheRestStillRunsOnce) {
  const EndCase cases[] = {
      {"Halt after a normal end", [] { Halt(9); }, 9, "[third][second][first]"},
      {"RunError after a normal end", [] { RunError(5, kSiteErase); }, 5,
       "[third][second][first]Runtime error 005 at 0001:0070.\r\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    int code = RunTraced([&] {
      InstallFirstAndSecond();
      InstallThird(c.end);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(trace, c.trace);
  }
}

// The chain starts with error 2 pending. Halt(1) replaces the code and drops the report as well,
// so the trace holds no "Runtime error" line.
TEST(ExitChain, HaltInAnExitProcedureReplacesAnEarlierRunError) {
  int code = RunTraced([] {
    InstallFirstAndSecond();
    InstallThird([] { Halt(1); });
    RunError(2, kSiteReset);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(trace, "[third][second][first]");
}

TEST(ExitChain, AProcedureThatEndsBeforeHandingOnIsTheLastToRun) {
  int code = RunTraced([] {
    InstallFirstAndSecond();
    // This procedure halts without putting the saved one back, so nothing leads to SecondExit and
    // FirstExit any more. It must not be started again by its own Halt either.
    exitProc = [] {
      trace += "[halts at once]";
      Halt(7);
    };
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(trace, "[halts at once]");
}

TEST(ExitChain, AnEscapingExceptionStillRunsTheChainAndIsPassedOn) {
  EXPECT_THROW(RunTraced([] {
                 InstallFirstAndSecond();
                 // An exception that is no program end gives no exit code: the procedures run, and
                 // then the same exception reaches the caller.
                 throw std::runtime_error("not a program end");
               }),
               std::runtime_error);
  EXPECT_EQ(trace, "[second][first]");
}

// Whatever carries Halt out of the body must not derive from std::exception, or a handler like
// this one would swallow the end of the program.
TEST(ProgramEnd, PassesHandlersForStandardExceptions) {
  bool caught = false;
  int code = RunTraced([&] {
    try {
      Halt(4);
    } catch (const std::exception&) {
      caught = true;
    }
  });
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(caught);
}

TEST(ErrorReport, NumberInThreeDigitsAndLocationInUppercaseHex) {
  struct Case {
    int code;
    ErrorSite site;
    const char* report;
  };
  // Small values show the zero padding, 0xABCD the uppercase digits, and 255 with FFFF:FFFF the
  // widest fields.
  const Case cases[] = {
      {2, kSiteReset, "Runtime error 002 at 0001:0010.\r\n"},
      {207, kSiteRealToInteger, "Runtime error 207 at 0002:0010.\r\n"},
      {101, {0xABCD, 0x00EF}, "Runtime error 101 at ABCD:00EF.\r\n"},
      {0, {0, 0}, "Runtime error 000 at 0000:0000.\r\n"},
      {255, {0xFFFF, 0xFFFF}, "Runtime error 255 at FFFF:FFFF.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    int code = RunTraced([&] { RunError(c.code, c.site); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(trace, c.report);
  }
}

// Binary mode keeps CR LF as it is in the file, so the tests can compare the line ends too.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StandardHandles : public ScratchFolderTest {};

TEST_F(StandardHandles, ReportGoesToStandardErrorUnlessTakenOver) {
  const std::string path = Path("stderr");
  int first, second;
  {
    // The block gives the real handle back before the checks, so a failure message from the test
    // does not land in the file.
    RedirectedHandle errors(2, path, O_WRONLY | O_CREAT | O_TRUNC);
    first = RunTraced([] { RunError(3, kSiteRename); });  // taken over: nothing on the handle
    const char* argv[] = {"pxgconv"};
    // Runs without the capture. The trace still holds only the first report afterwards, which
    // shows that the start of a program makes handle 2 the target again.
    second = RunProgram(1, argv, [] { RunError(104, kSiteRead); });  // each start gives it back
  }
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 104);
  EXPECT_EQ(trace, "Runtime error 003 at 0001:0060.\r\n");
  EXPECT_EQ(ReadWhole(path), "Runtime error 104 at 0001:0030.\r\n");
}

TEST_F(StandardHandles, OutputEndsLinesWithCrLfAndIsWrittenOutAtTheEnd) {
  const std::string path = Path("stdout");
  int code;
  {
    RedirectedHandle output(1, path, O_WRONLY | O_CREAT | O_TRUNC);
    const char* argv[] = {"pxgconv"};
    code = RunProgram(1, argv, [] {
      WriteStandardOutputLine("Unknown Computer type.");
      // These bytes have no line end and may still be buffered when Halt comes, so the end of the
      // program has to write them out.
      WriteBytes(StandardOutput(), "held in the buffer");  // no write statement end
      Halt(1);
    });
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadWhole(path), "Unknown Computer type.\r\nheld in the buffer");
}

std::string inputLines;
TEST_F(StandardHandles, InputReadsLinesFromHandleZero) {
  const std::string path = Path("stdin");
  // "two" ends with a lone CR and "three" with the end of the input; both still count as lines.
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\rthree";
  inputLines.clear();
  {
    RedirectedHandle input(0, path, O_RDONLY);
    const char* argv[] = {"pxgconv"};
    RunProgram(1, argv, [] {
      Str255 line;
      while (!AtEnd(StandardInput())) {
        ReadLine(StandardInput(), line);
        inputLines += std::string(line.view()) + "|";
      }
    });
  }
  EXPECT_EQ(inputLines, "one|two|three|");
}

TEST(Parameters, OneBasedCutTo255AndSetAgainAtEachStart) {
  const std::string longArgument(300, 'x');
  const char* argv[] = {"pxgconv", "/H", longArgument.c_str()};
  static std::string seen;
  seen.clear();
  RunProgram(3, argv, [] {
    seen += std::to_string(ParamCount()) + ";";
    // Goes one past the two parameters: number 0 is the program's name, and number 3 gives an
    // empty string and no error. The 300 bytes of the long one come back as 255.
    for (int i = 0; i <= 3; ++i) seen += std::to_string(ParamStr(i).size()) + ":" + std::string(ParamStr(i).view().substr(0, 8)) + ";";
  });
  EXPECT_EQ(seen, "2;7:pxgconv;2:/H;255:xxxxxxxx;0:;");

  seen.clear();
  // A second start with no parameters must not show "/H" from the first.
  RunProgram(1, argv, [] { seen += std::to_string(ParamCount()) + ";" + std::string(ParamStr(1).view()); });
  EXPECT_EQ(seen, "0;");
}

}  // namespace

// The message must come after the chain, where a console or terminal has been given back.
TEST_F(StandardHandles, HaltMessageIsWrittenAfterTheExitChain) {
  const std::string path = Path("stderr");
  int code;
  {
    RedirectedHandle errors(2, path, O_WRONLY | O_CREAT | O_TRUNC);
    const char* argv[] = {"pxgconv"};
    code = RunProgram(1, argv, [] {
      // Static, because the exit procedure below cannot capture.
      static ExitProcedure saved;
      saved = exitProc;
      exitProc = [] {
        exitProc = saved;
        // Written straight to the handle, past any buffer, so the order in the file is the order
        // in which things happened.
        ssize_t ignored = write(2, "chain;", 6);
        (void)ignored;
      };
      HaltWithMessage(2, "pxgconv: pxg_temp.txt: file not found");
    });
  }
  EXPECT_EQ(code, 2);
  // The message ends with a bare LF, unlike the run-time error report with its CR LF.
  EXPECT_EQ(ReadWhole(path), "chain;pxgconv: pxg_temp.txt: file not found\n");
}
