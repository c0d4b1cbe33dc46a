#pragma once
// The command line of the programs, read as Linux tools read theirs: long options by
// getopt_long ("--opt=value", "--opt value", "--" ends the options), --help and
// --version on standard output, and a mistake told on standard error with a pointer to
// --help and exit code 2.
#include <functional>
#include <string>
#include <string_view>

#include "apps/machine_choice.h"

// One option of a program; id is what the handler is given for it.
struct LongOption {
  const char* name;
  bool takesValue;
  int id;
  char shortName = 0;  // "-n" beside "--dry-run"; 0 for none
};

// The ids every program's --help and --version have.
constexpr int kOptionHelp = 1;
constexpr int kOptionVersion = 2;

// Reads the program's arguments whole (ProgramArguments) against options and calls
// handle(id, value) for each in order (value empty for an option without one). An
// unknown option, a missing or an unwanted value, and an operand where none is taken
// end the program as UsageError does. Operands, where taken, are left in place: the
// program reads them from ProgramArguments.
void ReadOptions(const LongOption* options, size_t count, const std::function<void(int id, const std::string& value)>& handle,
                 bool takesOperands = false);

// "PROGRAM: reason", then "Try 'PROGRAM --help'.", on standard error; exit code 2.
[[noreturn]] void UsageError(std::string_view reason);

// The machine that --machine names; a name of none is a usage error.
const MachineChoice& MachineNamed(std::string_view option, const std::string& value);

// WriteStandardOutputWhole, then the end with exit code 0.
[[noreturn]] void PrintAndEnd(std::string_view text);

// "PROGRAM (pxgconv) VERSION" and a line end.
std::string VersionText();
