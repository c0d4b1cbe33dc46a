// pxgcon: the console's own program. It starts as the tool does (host, machine detection,
// console start), then reads lines through the console's line editor again and again:
// a line that starts with ":" is a command that drives the console, any other line is
// written back. Without a terminal the keys come from standard input, so every console
// behaviour can be scripted and checked from the log and the screen it leaves.
#include <string>
#include <string_view>

#include "apps/machine_choice.h"
#include "apps/pxgcon/commands.h"
#include "apps/pxgcon/session_files.h"
#include "console/console.h"
#include "hardware/screen_info.h"
#include "platform/host/program_host.h"
#include "platform/runtime/program.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pxgcon [--machine=ibm|pc98-a000|pc98-e000|pc98-bios] [--log=FILE] [--screen=FILE]\n";

struct Options {
  const MachineChoice* machine = &kMachineChoices[0];
  std::string logPath;
  std::string screenPath;
};

bool TakeValue(std::string_view arg, std::string_view name, std::string& value) {
  if (arg.substr(0, name.size()) != name) return false;
  value = std::string(arg.substr(name.size()));
  return true;
}

Options ParseOptions() {
  Options options;
  for (int i = 1; i <= ParamCount(); ++i) {
    const Str255 p = ParamStr(i);
    const std::string_view arg = p.view();
    std::string value;
    bool known = false;
    if (const MachineChoice* m = MachineChoiceOf(arg)) {
      options.machine = m;
      known = true;
    } else if (TakeValue(arg, "--log=", value) && !value.empty()) {
      options.logPath = value;
      known = true;
    } else if (TakeValue(arg, "--screen=", value) && !value.empty()) {
      options.screenPath = value;
      known = true;
    }
    if (!known) HaltWithMessage(2, kUsage.substr(0, kUsage.size() - 1));
  }
  return options;
}

MachineConfig ConfigFor(const MachineChoice& choice) {
  MachineConfig config;
  config.family = choice.family;
  config.layout = choice.layout;
  config.startAttribute = 0x07;
  config.pc98StartAttribute = 0xE1;
  return config;
}

void Pxgcon() {
  const Options options = ParseOptions();
  OpenSessionLog(options.logPath);
  // On the terminal whenever standard input is one, on a cleared screen; else headless
  // with the keys from standard input.
  HostChoice choice;
  choice.picture = true;
  choice.consoleProgram = true;
  StartHost(ConfigFor(*options.machine), choice);
  DetectMachine();
  // Installed before the console's own, so it runs after the console has been given back.
  WriteScreenAtEnd(options.screenPath);
  ConsoleStart();
  RunSession();
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, Pxgcon);
  CloseHost();
  return code;
}
