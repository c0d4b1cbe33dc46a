/*
 * Picks where the process's machine runs and remembers the choice. StartHost drops the previous
 * host, then tries the terminal if the streams and TERM allow it; otherwise, or when the terminal
 * host does not start, it falls back to the headless one. CloseHost undoes either case and is the
 * first step of a new start.
 */
#include "platform/host/program_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/headless_host.h"
#include "platform/host/terminal_host.h"
#include "platform/machine/machine.h"
#include "platform/runtime/program.h"

namespace {
TerminalHost terminalHost;
HeadlessHost headlessHost;
HostKind hostKind = HostKind::None;
int terminalFd = -1;  // the terminal opened for drawing behind a redirected standard output
}  // namespace

bool HasTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

const char* WhyNoScreenTerminal() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  if (std::strcmp(term, "dumb") == 0) return "TERM is dumb";
  return nullptr;
}

Machine& StartHost(const MachineConfig& config, bool picture) {
  HostChoice choice;
  choice.picture = picture;
  return StartHost(config, choice);
}

Machine& StartHost(const MachineConfig& config, const HostChoice& choice) {
  CloseHost();
  const bool inTerminal = ::isatty(STDIN_FILENO) == 1;
  const bool onTerminal = !choice.inMemory && (choice.consoleProgram ? inTerminal : HasTerminal());
  const char* noScreen = WhyNoScreenTerminal();
  if (onTerminal && noScreen != nullptr && (choice.picture || choice.consoleProgram)) {
    const Str255 program = ParamStr(0);
    std::string name(program.view());
    // Without a slash rfind gives npos, and npos + 1 is 0, so the name stays whole;
    // "/usr/bin/edit" becomes "edit".
    name = name.substr(name.rfind('/') + 1);
    HaltWithMessage(2, name + ": needs a screen terminal (" + noScreen + ")");
  }
  // A tool on a terminal without escape sequences sends it nothing: its machine runs in
  // memory.
  if (onTerminal && noScreen == nullptr) {
    TerminalHost::Options options;
    options.config = config;
    options.picture = choice.picture;
    options.consoleProgram = choice.consoleProgram;
    options.recording = choice.recording;
    options.inFd = STDIN_FILENO;
    options.outFd = STDOUT_FILENO;
    if (::isatty(STDOUT_FILENO) != 1) {
      terminalFd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      // Standard input is known to be a terminal here, so it can serve for drawing when /dev/tty
      // does not open.
      options.outFd = terminalFd >= 0 ? terminalFd : STDIN_FILENO;
    }
    if (terminalHost.Start(options)) {
      hostKind = HostKind::Terminal;
      return *terminalHost.machine();
    }
  }
  // Only a console program has its keys read from standard input; for a tool the -1 leaves that
  // stream untouched.
  headlessHost.Start(config, STDERR_FILENO, choice.consoleProgram ? STDIN_FILENO : -1, choice.recording);
  hostKind = HostKind::Headless;
  return *headlessHost.machine();
}

HostKind CurrentHostKind() { return hostKind; }

void CloseHost() {
  terminalHost.Close();
  headlessHost.Close();
  // Closed after the terminal host, which may have been drawing through this descriptor.
  if (terminalFd >= 0) ::close(terminalFd);
  terminalFd = -1;
  hostKind = HostKind::None;
}
