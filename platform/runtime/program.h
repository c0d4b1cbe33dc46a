#pragma once
// The program's life as the runtime gives it: parameters, the exit-procedure chain,
// the end with an exit code and run-time errors with their report.
#include <cstdint>

#include "platform/runtime/str255.h"

// A procedure installs itself by saving exitProc and putting itself there; when it
// runs it puts the saved one back, so the chain hands on to the one before it.
using ExitProcedure = void (*)();
extern ExitProcedure exitProc;

// Where a run-time error happened, shown as XXXX:XXXX in the report.
struct ErrorSite {
  uint16_t segment;
  uint16_t offset;
};

// Ends the program with the code. Every end runs the exit chain once.
[[noreturn]] void Halt(int code);
// Ends the program with a run-time error: the chain runs, then the report
// "Runtime error NNN at XXXX:XXXX." CR LF, and the exit code is the error number.
[[noreturn]] void RunError(int code, ErrorSite site);

// Runs body as the whole program and returns its exit code. A return from body is a
// normal end with code 0. Used by main() and by tests that run a program again.
int RunProgram(int argc, const char* const* argv, void (*body)());

int ParamCount();
Str255 ParamStr(int index);  // 1-based; empty past the last

// Where the report's bytes go: standard error until a console takes it over.
using ReportWriter = void (*)(uint8_t byte);
void SetReportWriter(ReportWriter writer);
