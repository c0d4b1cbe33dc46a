#pragma once
// A simulated machine whose screen is a real terminal. The machine gets the terminal's size
// and cursor; the cells it shows are drawn in place as UTF-8 with the fewest escape
// sequences; its hardware cursor is the terminal cursor (place, visibility, shape); its
// beeps ring the terminal bell (a 1760 Hz tone of 80 ms has no terminal form: one BEL per
// tone). Keys are read in raw mode when the program polls. The DOS console's bytes go to
// the terminal as they are. The terminal is given back as found at every end.
#include <memory>
#include <string>
#include <vector>

#include "platform/host/key_decoder.h"
#include "platform/host/screen_renderer.h"
#include "platform/host/terminal_restore.h"
#include "platform/machine/machine.h"

class TerminalHost final : public MachineObserver {
 public:
  struct Options {
    // Family and layout; an IBM machine takes the terminal's size, and the terminal's
    // cursor unless `picture` is set.
    MachineConfig config;
    // A picture program: the alternate screen, cleared, given back at the end.
    bool picture = false;
    int inFd = 0;
    int outFd = 1;
    int answerMillis = 100;  // how long the terminal may take to report its cursor
  };

  TerminalHost() = default;
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes the terminal, builds the machine and attaches it. False, with nothing changed,
  // when inFd is not a terminal.
  bool Start(const Options& options);
  // Gives the terminal back now (also done by the exit chain, a signal, or the end).
  void Stop();
  // Detaches the machine and drops it.
  void Close();

  Machine* machine() { return machine_.get(); }
  bool running() const { return restore_.active(); }
  // The cursor place the terminal reported at the start; false when it did not answer.
  bool cursorAnswered() const { return cursorAnswered_; }

  void ScreenChanged() override;
  void ConsoleOutput(const uint8_t* bytes, size_t count) override;
  void CursorChanged() override;
  void ToneChanged(bool on, uint32_t hz) override;
  void Bell() override;
  void KeyPoll() override;

 private:
  void Flush(std::string out);
  void FetchCells();
  void ReadInput(int waitMillis);
  bool QueryCursor(int millis, int& col, int& row);
  void Write(const std::string& bytes);
  void Write(const char* bytes, size_t count);

  TerminalRestore restore_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<ScreenRenderer> renderer_;
  std::vector<VisibleCell> cells_;
  bool fetchAll_ = true;
  KeyDecoder decoder_;
  std::string typedEarly_;  // keys typed before the terminal's cursor report
  std::vector<uint8_t> keys_;
  unsigned emptyPolls_ = 0;
  bool cursorAnswered_ = false;

  // The cursor as the terminal shows it.
  MachineCursor startCursor_;
  bool cursorHidden_ = false;
  int cursorStyle_ = 0;
  bool shapeChanged_ = false;
};
