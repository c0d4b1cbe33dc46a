// A console program: asks for a name in a window of ten rows, then shows the function-key
// line and waits for one key. On a terminal it runs full screen; without one its keys come
// from standard input:  printf 'Taro\rx' | ./example
#include <cstdio>

#include "console/console.h"
#include "hosts/program_host.h"

Str255 name;
uint8_t key = 0;
bool answered = false;

void Body() {
  HostChoice choice;
  choice.picture = true;               // a cleared screen of its own (the alternate screen)
  choice.consoleProgram = true;        // keys from the terminal, or standard input without one
  StartHost(MachineConfig{}, choice);  // an IBM DOS/V machine of the terminal's size
  DetectMachine();                     // "Unknown Computer type." and exit code 1 elsewhere
  ConsoleStart();                      // every end from here on runs ConsoleExit
  SetWindow(1, 1, 80, 10);
  WriteTextLine(StandardOutput(), "Name?");
  LineMax = 20;                        // for the next line only
  ReadLine(StandardInput(), name);     // the line editor
  SetFunctionKey(1, Str255("\xFE" "HELP " "help~"));  // F1 types "help" and Enter
  SetKeyLine(1);
  WriteText(StandardOutput(), "A key, please: ");
  key = ReadChar(KeyFile);             // one key, not echoed
  answered = true;
}

int main(int argc, char** argv) {
  const int code = RunProgram(argc, argv, Body);
  CloseHost();  // the terminal as it was, before anything more is printed
  if (answered) std::printf("Hello, %.*s; key %02X\n", static_cast<int>(name.size()), name.view().data(), key);
  return code;
}
