#include "apps/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/program.h"

namespace {

// getopt_long's values for the options: above every byte, so that a short option's
// character (which these programs have none of) cannot be taken for one.
constexpr int kFirstValue = 256;

// The option that getopt_long reported by its value.
const LongOption* OptionOfValue(const LongOption* options, size_t count, int value) {
  const int index = value - kFirstValue;
  // The value '?' (63) gives index -193 and so nullptr; 258 gives the third option, if there are
  // three.
  return index >= 0 && static_cast<size_t>(index) < count ? &options[index] : nullptr;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

}  // namespace

void UsageError(std::string_view reason) {
  const std::string name = ProgramName();
  HaltWithMessage(2, name + ": " + std::string(reason) + "\nTry '" + name + " --help'.");
}

void ReadOptions(const LongOption* options, size_t count,
                 const std::function<void(int id, const std::string& value)>& handle, bool takesOperands) {
  std::vector<option> table;
  std::string shortOptions = ":";  // a missing value told apart from an unknown option
  for (size_t i = 0; i < count; ++i) {
    table.push_back({options[i].name, options[i].takesValue ? required_argument : no_argument, nullptr,
                     kFirstValue + static_cast<int>(i)});
    if (options[i].shortName != 0) {
      shortOptions += options[i].shortName;
      if (options[i].takesValue) shortOptions += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders what it is given: copies, whole.
  std::vector<std::string> arguments = ProgramArguments();
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());

  opterr = 0;  // the messages are this program's own
  optind = 0;  // a fresh scan, also for a program run again in one process
  for (;;) {
    int value = getopt_long(argc, argv.data(), shortOptions.c_str(), table.data(), nullptr);
    if (value == -1) break;
    for (size_t i = 0; i < count && value < kFirstValue; ++i)
      if (value == options[i].shortName) value = kFirstValue + static_cast<int>(i);
    const char* given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (value == ':') {
      const LongOption* o = OptionOfValue(options, count, optopt);
      UsageError("option " + Quoted(std::string("--") + (o ? o->name : "")) + " requires an argument");
    }
    if (value == '?') {
      if (OptionOfValue(options, count, optopt) != nullptr)
        UsageError("option " + Quoted(std::string(given).substr(0, std::string(given).find('='))) +
                   " doesn't allow an argument");
      if (optopt != 0) UsageError("unrecognized option " + Quoted(std::string("-") + static_cast<char>(optopt)));
      UsageError("unrecognized option " + Quoted(given));
    }
    const LongOption* o = OptionOfValue(options, count, value);
    if (o == nullptr) UsageError("unrecognized option " + Quoted(given));
    handle(o->id, optarg != nullptr ? std::string(optarg) : std::string());
  }
  if (optind < argc && !takesOperands) UsageError("extra operand " + Quoted(argv[optind]));
}

const MachineChoice& MachineNamed(std::string_view option, const std::string& value) {
  // The reference is to the static table, so callers may keep its address.
  if (const MachineChoice* m = MachineChoiceNamed(value)) return *m;
  std::string valid;
  for (const MachineChoice& m : kMachineChoices) valid += std::string(valid.empty() ? "" : ", ") + m.name;
  UsageError("invalid argument " + Quoted(value) + " for " + Quoted(option) + "\nValid arguments are: " + valid);
}

void PrintAndEnd(std::string_view text) {
  WriteStandardOutputWhole(text);
  Halt(0);
}

std::string VersionText() { return ProgramName() + " (pxgconv) " PXG_VERSION "\n"; }
