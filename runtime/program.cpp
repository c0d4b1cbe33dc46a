#include "runtime/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "runtime/dos_errors.h"
#include "runtime/standard_streams.h"
#include "runtime/write_whole.h"

ExitProcedure exitProc = nullptr;

namespace {

// How an end travels to RunProgram. Deliberately no std::exception, so that a handler
// for those in the program cannot stop the end.
struct ProgramEnd {
  uint8_t code = 0;
  bool isError = false;
  ErrorSite site{};
  std::string message;  // a line for standard error, written after the chain
};

void WriteToStandardError(uint8_t byte) {
  // Straight to the handle: the report must get out whatever the file layer is doing.
  ssize_t ignored = ::write(2, &byte, 1);
  (void)ignored;
}

struct ProgramState {
  std::vector<Str255> params;  // [0] the program's name
  std::vector<std::string> arguments;  // the same, whole
  ProgramEnd end;
  ReportWriter reportWriter = WriteToStandardError;
};
ProgramState program;

// A closed standard handle would be the next file opened: a log on 2 would take the error
// report, a file on 1 the program's output.
void KeepStandardHandlesOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void StartProgram(int argc, const char* const* argv) {
  KeepStandardHandlesOpen();
  program = ProgramState{};
  for (int i = 0; i < argc; ++i) {
    program.params.emplace_back(argv[i]);
    program.arguments.emplace_back(argv[i]);
  }
  exitProc = nullptr;
  OpenStandardStreams();
}

// Each procedure is taken off before it runs, so none can run twice, and an end inside
// one only replaces the end that counts.
void RunExitChain(std::exception_ptr& escaped) {
  while (exitProc != nullptr) {
    ExitProcedure procedure = exitProc;
    exitProc = nullptr;
    try {
      procedure();
    } catch (const ProgramEnd& end) {
      program.end = end;
    } catch (...) {
      if (!escaped) escaped = std::current_exception();
    }
  }
}

void WriteHex4(char* out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
}

// "Runtime error NNN at SSSS:OOOO." CR LF, one byte at a time.
void WriteErrorReport(uint8_t code, ErrorSite site) {
  char report[] = "Runtime error NNN at SSSS:OOOO.\r\n";
  report[14] = static_cast<char>('0' + code / 100);
  report[15] = static_cast<char>('0' + code / 10 % 10);
  report[16] = static_cast<char>('0' + code % 10);
  WriteHex4(report + 21, site.segment);
  WriteHex4(report + 26, site.offset);
  for (size_t i = 0; i + 1 < sizeof(report); ++i) program.reportWriter(static_cast<uint8_t>(report[i]));
}

void WriteMessage(const std::string& message) {
  if (message.empty()) return;
  std::string line = message + "\n";
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

// Why a file operation failed, for an error number that came without an errno.
std::string ReasonOfError(int code) {
  switch (code) {
    case kErrorFileNotFound: return std::strerror(ENOENT);
    case kErrorAccessDenied: return std::strerror(EACCES);
    case kErrorDiskWrite: return std::strerror(ENOSPC);
    case kErrorNotAssigned: return "file not assigned";
    case kErrorNotOpen: return "file not open";
    case kErrorNotOpenForInput: return "file not open for input";
    case kErrorNotOpenForOutput: return "file not open for output";
    default: return "DOS error " + std::to_string(code);
  }
}

}  // namespace

void Halt(int code) { throw ProgramEnd{static_cast<uint8_t>(code), false, {}, {}}; }

void HaltWithMessage(int code, std::string_view line) {
  throw ProgramEnd{static_cast<uint8_t>(code), false, {}, std::string(line)};
}

void RunError(int code, ErrorSite site) { throw ProgramEnd{static_cast<uint8_t>(code), true, site, {}}; }

void RunFileError(int code, ErrorSite site, std::string_view name, int err) {
  std::string line = ProgramName() + ": ";
  if (!name.empty()) line.append(name).append(": ");
  line += err != 0 ? std::string(std::strerror(err)) : ReasonOfError(code);
  throw ProgramEnd{static_cast<uint8_t>(code), true, site, std::move(line)};
}

void RunErrorSaying(int code, ErrorSite site, std::string line) {
  throw ProgramEnd{static_cast<uint8_t>(code), true, site, std::move(line)};
}

void WriteStandardOutputWhole(std::string_view text) {
  if (const int err = WriteWhole(STDOUT_FILENO, text))
    HaltWithMessage(2, ProgramName() + ": write error: " + std::strerror(err));
}

bool EndsInRunError() { return program.end.isError; }
std::string& EndMessage() { return program.end.message; }

int RunProgram(int argc, const char* const* argv, void (*body)()) {
  StartProgram(argc, argv);
  std::exception_ptr escaped;
  try {
    body();
  } catch (const ProgramEnd& end) {
    program.end = end;
  } catch (...) {
    escaped = std::current_exception();
  }
  RunExitChain(escaped);
  if (program.end.isError) WriteErrorReport(program.end.code, program.end.site);
  WriteMessage(program.end.message);
  CloseStandardStreams();
  if (escaped) std::rethrow_exception(escaped);
  return program.end.code;
}

int ParamCount() { return program.params.empty() ? 0 : static_cast<int>(program.params.size()) - 1; }

Str255 ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(program.params.size())) return Str255();
  return program.params[index];
}

const std::vector<std::string>& ProgramArguments() { return program.arguments; }

std::string ProgramName() {
  if (program.arguments.empty()) return "pxgconv";
  const std::string& path = program.arguments[0];
  return path.substr(path.find_last_of('/') + 1);
}

void SetReportWriter(ReportWriter writer) { program.reportWriter = writer ? writer : WriteToStandardError; }
