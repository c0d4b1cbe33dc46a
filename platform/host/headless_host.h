#pragma once
// A simulated machine with nobody watching: its screen stays in memory and its clock is
// virtual, so nothing waits. What still reaches the DOS console after the program's end
// (the run-time error report) goes to standard error. Keys may come from a descriptor
// (a console program's standard input), decoded as a terminal's are but without timing:
// a key is waiting whenever a byte can be read at once. A poll only asks; when the program
// waits for a key (DOS idle) and the input is used up, no key can come, and the program
// ends normally (exit code 0).
#include <memory>
#include <string>

#include "platform/host/key_decoder.h"
#include "platform/host/key_map.h"
#include "platform/host/session_recording.h"
#include "platform/host/terminal_feed.h"
#include "platform/machine/machine.h"

class HeadlessHost final : public MachineObserver {
 public:
  HeadlessHost() = default;
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Builds the machine, attaches it and installs the exit procedure that marks the end.
  // keysFd < 0: no keys but those the program or a test pushes. With a recording, what an
  // 80x25 terminal would have been sent goes into it, frame by frame, at the machine's
  // times: when the program asks for a key or waits for one (a script's keys come in
  // there), and at the end.
  void Start(const MachineConfig& config, int errorFd = 2, int keysFd = -1, SessionRecording* recording = nullptr);
  void Close();

  Machine* machine() { return machine_.get(); }
  bool ended() const { return ended_; }

  void ConsoleOutput(const uint8_t* bytes, size_t count) override;
  void KeyPoll() override;
  void WaitingForKey() override;
  void Bell() override;
  void ToneChanged(bool on, uint32_t hz) override;

 private:
  void RecordFrame();

  static void OnExit();
  // Reads what can be read within waitMillis (-1: until something comes); false at the
  // end of the input.
  bool ReadKeys(int waitMillis);
  void TakeInput(bool wait);

  std::unique_ptr<Machine> machine_;
  bool ended_ = false;
  int errorFd_ = 2;
  int keysFd_ = -1;
  bool keysEnded_ = false;
  size_t emptyRoom_ = 0;  // the keyboard's room with nothing typed
  KeyDecoder decoder_{false};
  KeyQueue queue_;
  SessionRecording* recording_ = nullptr;
  std::unique_ptr<TerminalFeed> feed_;
  std::string bells_;  // rung since the last frame
};

// The machine's screen as UTF-8 text: one line per row, trailing blanks cut, secret cells
// blank, wide characters as one character, cells paired as the terminal shows them.
std::string ScreenText(const Machine& machine);
