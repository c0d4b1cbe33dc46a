// pxgconv: rewrites the command file "pxg_temp.txt" of the current directory in its
// normalised form, on an IBM DOS/V machine that is the terminal, or one in memory when the
// process has no terminal.
#include <string>
#include <vector>

#include "apps/command_line.h"
#include "console/console_device.h"
#include "converter/conversion_run.h"
#include "hardware/screen_info.h"
#include "platform/host/program_host.h"
#include "platform/machine/machine.h"
#include "platform/runtime/program.h"

namespace {

std::string Help() {
  const std::string name = ProgramName();
  return "Usage: " + name + R"( [/H]
Rewrite the command file pxg_temp.txt of the current folder in place: every
command line it knows in its normalised form, every text in full width, or in
half width with /H. Comments and unknown lines are dropped.

  /H         texts to half width; only exactly this, as the first parameter:
               anything else, or nothing, means full width, and further
               parameters are ignored
  --help     display this help and exit (as the first parameter)
  --version  output version information and exit (as the first parameter)

While the run lasts, the old copy is pxg_temp.$$$; after a failed run the
original data is there.

Exit status: 0 the file was converted; 1 unknown computer type; 2 nothing was
changed (one line on standard error says why); any other: a run-time error of
that number, its report and a line naming the file and the reason on standard
error.
)";
}

// Exactly "--help" or "--version" as the first parameter answers and changes nothing;
// every other first parameter keeps its meaning ("/H", or full width).
void AnswerHelpOrVersion() {
  const std::vector<std::string>& arguments = ProgramArguments();
  if (arguments.size() < 2) return;
  if (arguments[1] == "--help") PrintAndEnd(Help());
  if (arguments[1] == "--version") PrintAndEnd(VersionText());
}

// The program's start: the machine, then the console, then the run. Every end after
// ConsoleStart runs ConsoleExit through the exit chain.
void Pxgconv() {
  AnswerHelpOrVersion();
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
