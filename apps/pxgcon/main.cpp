// pxgcon: the console's own program. It starts as the tool does (host, machine detection,
// console start), then reads lines through the console's line editor again and again:
// a line that starts with ":" is a command that drives the console, any other line is
// written back. Without a terminal the keys come from standard input, so every console
// behaviour can be scripted and checked from the log and the screen it leaves.
#include <iterator>
#include <string>
#include <string_view>

#include "apps/command_line.h"
#include "apps/machine_choice.h"
#include "apps/pxgcon/commands.h"
#include "apps/pxgcon/help.h"
#include "apps/pxgcon/session_files.h"
#include "console/console.h"
#include "hardware/screen_info.h"
#include "platform/host/program_host.h"
#include "platform/runtime/program.h"

namespace {

enum OptionId { kOptionMachine = kOptionVersion + 1, kOptionLog, kOptionScreen, kOptionRecord };

constexpr LongOption kOptions[] = {
    {"machine", true, kOptionMachine}, {"log", true, kOptionLog},         {"screen", true, kOptionScreen},
    {"record", true, kOptionRecord},   {"help", false, kOptionHelp},      {"version", false, kOptionVersion},
};

struct Options {
  const MachineChoice* machine = &kMachineChoices[0];
  std::string logPath;
  std::string screenPath;
  std::string recordPath;
};

// A file option needs a name: an empty one would mean no file and hide a mistake.
std::string FileName(std::string_view option, const std::string& value) {
  if (value.empty()) UsageError("invalid argument '' for '" + std::string(option) + "'");
  return value;
}

Options ParseOptions() {
  Options options;
  ReadOptions(kOptions, std::size(kOptions), [&](int id, const std::string& value) {
    switch (id) {
      case kOptionMachine: options.machine = &MachineNamed("--machine", value); break;
      case kOptionLog: options.logPath = FileName("--log", value); break;
      case kOptionScreen: options.screenPath = FileName("--screen", value); break;
      case kOptionRecord: options.recordPath = FileName("--record", value); break;
      case kOptionHelp: PrintAndEnd(PxgconHelp());
      case kOptionVersion: PrintAndEnd(VersionText());
    }
  });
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
  // Every file is tried before anything runs, so that a wrong name costs no session.
  OpenSessionLog(options.logPath);
  OpenScreenFile(options.screenPath);
  // On the terminal whenever standard input is one, on a cleared screen; else headless
  // with the keys from standard input.
  HostChoice choice;
  choice.picture = true;
  choice.consoleProgram = true;
  choice.recording = OpenRecording(options.recordPath);
  StartHost(ConfigFor(*options.machine), choice);
  DetectMachine();
  // Installed before the console's own, so it runs after the console has been given back.
  WriteScreenAtEnd();
  ConsoleStart();
  RunSession();
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, Pxgcon);
  CloseHost();
  return FinishRecording() ? code : 2;
}
