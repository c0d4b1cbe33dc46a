#pragma once
// A simulated machine with nobody watching: its screen stays in memory and its clock is
// virtual, so nothing waits. What still reaches the DOS console after the program's end
// (the run-time error report) goes to standard error.
#include <memory>
#include <string>

#include "platform/machine/machine.h"

class HeadlessHost final : public MachineObserver {
 public:
  HeadlessHost() = default;
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Builds the machine, attaches it and installs the exit procedure that marks the end.
  void Start(const MachineConfig& config, int errorFd = 2);
  void Close();

  Machine* machine() { return machine_.get(); }
  bool ended() const { return ended_; }

  void ConsoleOutput(const uint8_t* bytes, size_t count) override;

 private:
  static void OnExit();

  std::unique_ptr<Machine> machine_;
  bool ended_ = false;
  int errorFd_ = 2;
};

// The machine's screen as UTF-8 text: one line per row, trailing blanks cut, secret cells
// blank, wide characters as one character.
std::string ScreenText(const Machine& machine);
