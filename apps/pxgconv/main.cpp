// pxgconv: rewrites the command file "pxg_temp.txt" of the current directory in its
// normalised form, on an IBM DOS/V machine that is the terminal, or one in memory when the
// process has no terminal.
#include "console/console_device.h"
#include "converter/conversion_run.h"
#include "hardware/screen_info.h"
#include "platform/host/program_host.h"
#include "platform/machine/machine.h"
#include "platform/runtime/program.h"

namespace {

// The program's start: the machine, then the console, then the run. Every end after
// ConsoleStart runs ConsoleExit through the exit chain.
void Pxgconv() {
  StartHost(MachineConfig{});
  DetectMachine();
  ConsoleStart();
  ConversionRun();
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, Pxgconv);
  CloseHost();
  return code;
}
