#include "platform/host/program_host.h"

#include <fcntl.h>
#include <unistd.h>

TerminalHost terminalHost;
HeadlessHost headlessHost;

namespace {
HostKind hostKind = HostKind::None;
int terminalFd = -1;  // the terminal opened for drawing behind a redirected standard output
}  // namespace

bool HasTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Machine& StartHost(const MachineConfig& config, bool picture) {
  HostChoice choice;
  choice.picture = picture;
  return StartHost(config, choice);
}

Machine& StartHost(const MachineConfig& config, const HostChoice& choice) {
  CloseHost();
  const bool inTerminal = ::isatty(STDIN_FILENO) == 1;
  if (choice.consoleProgram ? inTerminal : HasTerminal()) {
    TerminalHost::Options options;
    options.config = config;
    options.picture = choice.picture;
    options.consoleProgram = choice.consoleProgram;
    options.inFd = STDIN_FILENO;
    options.outFd = STDOUT_FILENO;
    if (::isatty(STDOUT_FILENO) != 1) {
      terminalFd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
      options.outFd = terminalFd >= 0 ? terminalFd : STDIN_FILENO;
    }
    if (terminalHost.Start(options)) {
      hostKind = HostKind::Terminal;
      return *terminalHost.machine();
    }
  }
  headlessHost.Start(config, STDERR_FILENO, choice.consoleProgram ? STDIN_FILENO : -1);
  hostKind = HostKind::Headless;
  return *headlessHost.machine();
}

HostKind CurrentHostKind() { return hostKind; }

void CloseHost() {
  terminalHost.Close();
  headlessHost.Close();
  if (terminalFd >= 0) ::close(terminalFd);
  terminalFd = -1;
  hostKind = HostKind::None;
}
