#pragma once
// The program's life as the runtime gives it: parameters, the exit-procedure chain,
// the end with an exit code and run-time errors with their report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/str255.h"

// A procedure installs itself by saving exitProc and putting itself there; when it
// runs it puts the saved one back, so the chain hands on to the one before it.
using ExitProcedure = void (*)();
extern ExitProcedure exitProc;

// Where a run-time error happened, shown as XXXX:XXXX in the report.
struct ErrorSite {
  uint16_t segment;
  uint16_t offset;
  friend constexpr bool operator==(const ErrorSite&, const ErrorSite&) = default;
};

// One fixed site per failing operation, so a report tells which call stopped the
// program: segment 0001 is the file layer, 0002 the arithmetic.
constexpr ErrorSite kSiteReset{0x0001, 0x0010};
constexpr ErrorSite kSiteRewrite{0x0001, 0x0020};
constexpr ErrorSite kSiteRead{0x0001, 0x0030};  // ReadLine and AtEnd
constexpr ErrorSite kSiteWrite{0x0001, 0x0040};
constexpr ErrorSite kSiteClose{0x0001, 0x0050};
constexpr ErrorSite kSiteRename{0x0001, 0x0060};
constexpr ErrorSite kSiteErase{0x0001, 0x0070};
constexpr ErrorSite kSiteFlushToDisk{0x0001, 0x0080};
constexpr ErrorSite kSiteSyncFolder{0x0001, 0x0090};
constexpr ErrorSite kSiteCopyPermissions{0x0001, 0x00A0};
constexpr ErrorSite kSiteRealToInteger{0x0002, 0x0010};  // error 207, a number too large
constexpr ErrorSite kSiteHeap{0x0003, 0x0010};  // error 203, dynamic memory exhausted

constexpr int kErrorHeapOverflow = 203;

constexpr ErrorSite kErrorSites[] = {
    kSiteReset, kSiteRewrite,     kSiteRead,       kSiteWrite,           kSiteClose,        kSiteRename,
    kSiteErase, kSiteFlushToDisk, kSiteSyncFolder, kSiteCopyPermissions, kSiteRealToInteger, kSiteHeap,
};
static_assert(sizeof(kErrorSites) / sizeof(kErrorSites[0]) == 12);
constexpr bool SitesAreDistinct() {
  for (const ErrorSite& a : kErrorSites) {
    int same = 0;
    for (const ErrorSite& b : kErrorSites) same += a == b;
    if (same != 1) return false;
  }
  return true;
}
static_assert(SitesAreDistinct(), "a location must name one operation");

// Ends the program with the code (a byte, as DOS's). Every end runs the exit chain once.
// Both unwind to RunProgram; do not call them where an exception may not pass (a
// destructor, a noexcept function) or inside a catch (...) that does not rethrow.
[[noreturn]] void Halt(int code);
// Ends the program with the code and one line for the user on standard error. The line
// is written after the exit chain, so it reaches a terminal that has been given back.
[[noreturn]] void HaltWithMessage(int code, std::string_view line);
// Ends the program with a run-time error: the chain runs, then the report
// "Runtime error NNN at XXXX:XXXX." CR LF, and the exit code is the error number.
[[noreturn]] void RunError(int code, ErrorSite site);
// The same for a failed operation on a file, and after the report one line on standard
// error that says which file and why: "PROGRAM: NAME: REASON". The reason is err's text
// (an errno), or for 0 the text of the error number. An empty name leaves its part out.
[[noreturn]] void RunFileError(int code, ErrorSite site, std::string_view name, int err);
// A run-time error with a line of the caller's own for standard error, after the report.
[[noreturn]] void RunErrorSaying(int code, ErrorSite site, std::string line);
// For an exit procedure: whether the program ends in a run-time error, and the line the
// end writes on standard error, which the procedure may complete.
bool EndsInRunError();
std::string& EndMessage();

// Writes the whole text to standard output. A write that fails (a full disk, a closed
// pipe) ends the program with "PROGRAM: write error: REASON" on standard error, exit code 2:
// output that is lost must not look like a run that succeeded.
void WriteStandardOutputWhole(std::string_view text);

// Runs body as the whole program and returns its exit code. A return from body is a
// normal end with code 0. Used by main() and by tests that run a program again: each
// start resets exitProc, the parameters, the report writer and the standard streams.
// Descriptors 0, 1 and 2 that are closed are first opened on /dev/null, so that no file
// the program opens takes their place (a log on 2 would receive the error report).
//
// The end runs the chain exactly once: each procedure is taken off (exitProc becomes
// nullptr) before it is called, so none runs twice. An exit procedure that halts or
// errors makes the new end count (its code, its report or none) and the chain goes on
// with whatever exitProc then holds. An exception that is no program end still runs the
// chain and closes the streams, and is then passed on.
int RunProgram(int argc, const char* const* argv, void (*body)());

int ParamCount();
Str255 ParamStr(int index);  // 1-based; 0 is the program's name; empty past the last
// The parameters whole, as the process got them ([0] the program's name), for options
// longer than the 255 bytes a ParamStr holds.
const std::vector<std::string>& ProgramArguments();
// The name the program's messages start with: its file name without the folder.
std::string ProgramName();

// Where the report's bytes go: standard error until a console takes it over.
// nullptr puts standard error back.
using ReportWriter = void (*)(uint8_t byte);
void SetReportWriter(ReportWriter writer);
