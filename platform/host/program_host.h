#pragma once
// The host of this process's machine, one of each kind. A process shows its machine on a
// terminal when standard input and standard output are both terminals: then the machine's
// screen is what the user sees through standard output and its keyboard is standard
// input. When either is redirected (a pipe, a file, a CI job) the run is not interactive,
// and drawing on /dev/tty behind the redirection would write on a screen the caller did
// not hand over; the machine then runs headless.
#include "platform/host/headless_host.h"
#include "platform/host/terminal_host.h"
#include "platform/machine/machine.h"

enum class HostKind : uint8_t { None, Terminal, Headless };

extern TerminalHost terminalHost;
extern HeadlessHost headlessHost;

bool HasTerminal();

// Builds the machine on the host that fits this process and attaches it. A picture
// program may clear the screen; a tool must not.
Machine& StartHost(const MachineConfig& config, bool picture = false);
HostKind CurrentHostKind();
// Gives the terminal back and drops the machine.
void CloseHost();
