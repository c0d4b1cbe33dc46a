#include "platform/host/program_host.h"

#include <unistd.h>

TerminalHost terminalHost;
HeadlessHost headlessHost;

namespace {
HostKind hostKind = HostKind::None;
}  // namespace

bool HasTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Machine& StartHost(const MachineConfig& config, bool picture) {
  CloseHost();
  if (HasTerminal()) {
    TerminalHost::Options options;
    options.config = config;
    options.picture = picture;
    if (terminalHost.Start(options)) {
      hostKind = HostKind::Terminal;
      return *terminalHost.machine();
    }
  }
  headlessHost.Start(config);
  hostKind = HostKind::Headless;
  return *headlessHost.machine();
}

HostKind CurrentHostKind() { return hostKind; }

void CloseHost() {
  terminalHost.Close();
  headlessHost.Close();
  hostKind = HostKind::None;
}
