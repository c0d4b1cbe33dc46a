// pxgconv: rewrites the command file "pxg_temp.txt" of the current directory in its
// normalised form, on an IBM DOS/V machine that is the terminal, or one in memory when the
// process has no terminal.
#include <iterator>
#include <string>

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
  return "Usage: " + name + R"( [OPTION]... [/H]
Rewrite the command file pxg_temp.txt of the current folder in place: every
command line it knows in its normalised form, every text in full width, or in
half width with /H. Comments and unknown lines are dropped.

  /H              texts to half width; only exactly this, as the first
                    parameter that is no option: any other word, or none,
                    means full width, and further words are ignored
  -n, --dry-run   write what pxg_temp.txt would become to standard output;
                    change nothing
      --check     list what a run would drop or change silently, one line
                    each (pxg_temp.txt:LINE: what); change nothing
  -b, --backup    keep the original as pxg_temp.txt~ (an older one is
                    replaced) instead of deleting it
      --shift-jis convert also a file that looks like UTF-8 text
      --help      display this help and exit
      --version   output version information and exit
  --              what follows is no option

The file must be Shift-JIS with CR LF line ends; a UTF-8 file or one with LF
line ends only is refused, and nothing changes. While a run lasts, the old copy
is pxg_temp.$$$; a run that stops puts the original back.

Exit status: 0 the file was converted (--check: nothing to say); 1 unknown
computer type (--check: findings listed); 2 nothing was changed (one line on
standard error says why); any other: a run-time error of that number, its
report and a line naming the file and the reason on standard error.
)";
}

constexpr int kOptionDryRun = 3;
constexpr int kOptionCheck = 4;
constexpr int kOptionBackup = 5;
constexpr int kOptionShiftJis = 6;

constexpr LongOption kOptions[] = {
    {"help", false, kOptionHelp},         {"version", false, kOptionVersion},
    {"dry-run", false, kOptionDryRun, 'n'}, {"check", false, kOptionCheck},
    {"backup", false, kOptionBackup, 'b'},  {"shift-jis", false, kOptionShiftJis},
};

// Options in any order, as GNU tools take them; the words that are no option keep their
// meaning ("/H" first, or full width). --help and --version answer and change nothing.
void ReadPxgconvOptions() {
  ReadOptions(
      kOptions, std::size(kOptions),
      [](int id, const std::string&) {
        switch (id) {
          case kOptionHelp: PrintAndEnd(Help());
          case kOptionVersion: PrintAndEnd(VersionText());
          case kOptionDryRun: runOptions.mode = RunMode::DryRun; break;
          case kOptionCheck: runOptions.mode = RunMode::Check; break;
          case kOptionBackup: runOptions.keepOriginal = true; break;
          case kOptionShiftJis: runOptions.anyEncoding = true; break;
        }
      },
      true);
}

// The program's start: the machine, then the console, then the run. Every end after
// ConsoleStart runs ConsoleExit through the exit chain. A run that writes to standard
// output keeps the machine in memory, so that its output is not drawn on the terminal.
void Pxgconv() {
  runOptions = RunOptions();
  ReadPxgconvOptions();
  HostChoice host;
  host.inMemory = runOptions.mode != RunMode::Convert;
  StartHost(MachineConfig{}, host);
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
