#pragma once
// A simulated machine with the console started on it, keys typed as raw codes, and the
// screen read back as text.
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../hardware/machine_fixture.h"
#include "console/console.h"
#include "hardware/video.h"
#include "hosts/headless_host.h"

// Keys typed "later" come one at a time when the program waits for a key (DOS idle), so
// the break check of output in between does not see them; a paste typed later comes whole
// at one wait. A test that reads more keys than it typed would wait for ever: it fails
// instead.
class KeyStarvation : public MachineObserver {
 public:
  explicit KeyStarvation(Machine& machine) : machine_(machine) {}
  void Later(std::string_view codes) {
    for (char c : codes) later_.emplace_back(1, c);
  }
  void PasteLater(std::string_view codes) { later_.emplace_back(codes); }
  void WaitingForKey() override {
    if (later_.empty()) throw std::runtime_error("the program waits for a key that was never typed");
    for (char c : later_.front()) machine_.PushKey(static_cast<uint8_t>(c));
    later_.pop_front();
  }

 private:
  Machine& machine_;
  std::deque<std::string> later_;
};

class ConsoleMachine {
 public:
  explicit ConsoleMachine(const MachineConfig& config) : machine_(config), starvation_(*machine_) {
    machine_->SetObserver(&starvation_);
    exitProc = nullptr;
    ConsoleStart();
  }
  ~ConsoleMachine() {
    machine_->SetObserver(nullptr);
    exitProc = nullptr;
  }

  Machine& machine() { return *machine_; }
  StartedMachine& started() { return machine_; }

  void Type(std::string_view codes) {
    for (char c : codes) machine_->PushKey(static_cast<uint8_t>(c));
  }
  // Each code typed once the program waits for a key.
  void TypeLater(std::string_view codes) { starvation_.Later(codes); }
  // All the codes at once, once the program waits for a key.
  void PasteLater(std::string_view codes) { starvation_.PasteLater(codes); }
  // Screen row r as text, trailing blanks cut.
  std::string Row(int r) {
    const std::string text = ScreenText(*machine_);
    size_t at = 0;
    for (int i = 0; i < r; ++i) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
  }
  std::string Line() const {
    return std::string(reinterpret_cast<const char*>(EditBuffer.lineBytes), static_cast<size_t>(EditBuffer.lineLength));
  }
  uint8_t Code(int col, int row) { return static_cast<uint8_t>(machine_->Cell(static_cast<uint16_t>(col), static_cast<uint16_t>(row)).code); }
  void Write(std::string_view text) { WriteText(StandardOutput(), text); }

 private:
  StartedMachine machine_;
  KeyStarvation starvation_;
};

inline MachineConfig Ibm() { return IbmConfig(); }
inline MachineConfig Pc98() { return Pc98Config(Pc98TextLayout::A000); }
// As DOS starts: its function-key line shown on the bottom row.
inline MachineConfig Pc98WithKeyLine() {
  MachineConfig c = Pc98();
  c.pc98KeyLineShown = true;
  return c;
}
