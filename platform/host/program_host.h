#pragma once
// The host of this process's machine, one of each kind. A tool shows its machine on a
// terminal when standard input and standard output are both terminals: then the machine's
// screen is what the user sees through standard output and its keyboard is standard
// input. When either is redirected (a pipe, a file, a CI job) the run is not interactive,
// and drawing on /dev/tty behind the redirection would write on a screen the caller did
// not hand over; the machine then runs headless.
// A terminal without escape sequences (TERM unset or "dumb") gets none: a tool runs
// headless there, and a picture or console program ends with one line and exit code 2.
// A console program is the user's screen and keyboard as the original machines were: it
// runs on the terminal whenever standard input is one, drawing on standard output or, when
// that is redirected, on the terminal itself; otherwise headless with its keys read from
// standard input.
#include <cstdint>

#include "platform/machine/machine_config.h"

class Machine;
class SessionRecording;

enum class HostKind : uint8_t { None, Terminal, Headless };

bool HasTerminal();
// Why the terminal cannot show a screen (TERM unset or "dumb"); nullptr when it can.
const char* WhyNoScreenTerminal();

struct HostChoice {
  bool picture = false;         // may clear the screen: the alternate screen
  bool consoleProgram = false;  // as above
  bool inMemory = false;        // the machine in memory even on a terminal: a tool's own output goes there
  // What the terminal is sent, or without one what an 80x25 terminal would be sent.
  SessionRecording* recording = nullptr;
};

// Builds the machine on the host that fits this process and attaches it. A picture
// program may clear the screen; a tool must not.
Machine& StartHost(const MachineConfig& config, bool picture = false);
Machine& StartHost(const MachineConfig& config, const HostChoice& choice);
HostKind CurrentHostKind();
// Gives the terminal back and drops the machine.
void CloseHost();
