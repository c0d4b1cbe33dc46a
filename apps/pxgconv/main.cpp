// pxgconv: rewrites the command file "pxg_temp.txt" of the current directory in its
// normalised form, on an IBM DOS/V machine that is the terminal, or one in memory when the
// process has no terminal.
#include "converter/conversion_run.h"
#include "hardware/screen_info.h"
#include "platform/host/program_host.h"
#include "platform/machine/machine.h"
#include "platform/runtime/program.h"

namespace {

void Pxgconv() {
  StartHost(MachineConfig{});
  DetectMachine();
  // The console's start belongs here: after the machine is known, before the run.
  ConversionRun();
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, Pxgconv);
  CloseHost();
  return code;
}
