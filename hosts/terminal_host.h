#pragma once
// A simulated machine whose screen is a real terminal. The machine gets the terminal's size
// and cursor; the cells it shows are drawn in place as UTF-8 with the fewest escape
// sequences; its hardware cursor is the terminal cursor (place, visibility, shape); its
// beeps ring the terminal bell (a 1760 Hz tone of 80 ms has no terminal form: one BEL per
// tone). What changed is sent at fixed points only: the program waits for a key with none
// waiting, waits for time, rings, ends, or a frame of continuous output has passed. Keys
// are read in raw mode and typed on the machine's keyboard, waiting in the host until the
// keyboard has room. The terminal is given back as found at every end.
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/key_decoder.h"
#include "hosts/key_map.h"
#include "hosts/screen_renderer.h"
#include "hosts/session_recording.h"
#include "hosts/terminal_restore.h"
#include "simulator/machine.h"

class TerminalHost final : public MachineObserver {
 public:
  struct Options {
    // Family and layout; an IBM machine takes the terminal's size, and the terminal's
    // cursor unless the screen is cleared.
    MachineConfig config;
    // A picture program: the alternate screen, cleared, given back at the end.
    bool picture = false;
    // A console program: the screen cleared, the cursor at the top left; the key protocol
    // that reports Shift is asked for once the program reads keys.
    bool consoleProgram = false;
    int inFd = 0;
    int outFd = 1;
    // How long the terminal may take to answer the cursor query or the key protocol's
    // question (a slow link's round trip); a terminal that never answers costs this once.
    int answerMillis = 1000;
    // Without the terminal's own report of the modifier keys, a key sent with Shift holds
    // the machine's Shift down until this long after the last such key.
    int shiftHoldMillis = 500;
    // Everything the host sends the terminal while it has it goes into this recording too.
    SessionRecording* recording = nullptr;
  };

  TerminalHost() = default;
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes the terminal, builds the machine and attaches it. False, with nothing changed,
  // when inFd is not a terminal.
  bool Start(const Options& options);
  // Sends what changed, then gives the terminal back (also done by the exit chain, a
  // signal, or the end).
  void Stop();
  // Detaches the machine and drops it.
  void Close();
  // Sends what changed now.
  void Present();

  Machine* machine() { return machine_.get(); }
  bool running() const { return restore_.active(); }
  // The cursor place the terminal reported at the start; false when it did not answer.
  bool cursorAnswered() const { return cursorAnswered_; }
  // The terminal reports the modifier keys itself (the key protocol answered).
  bool modifiersReported() const { return modifiersReported_; }
  size_t keysWaiting() const { return queue_.size(); }
  // What was asked of the terminal since Start (kept after the end, for tests).
  const TerminalState& terminalState() const { return restore_.state(); }

  void ScreenChanged() override;
  void ConsoleOutput(const uint8_t* bytes, size_t count) override;
  void CursorChanged() override;
  void ToneChanged(bool on, uint32_t hz) override;
  void Bell() override;
  void KeyPoll() override;
  void WaitingForKey() override;
  void InterruptsOpened() override;

 private:
  using Clock = std::chrono::steady_clock;

  void Changed();
  void HandleEvents();
  void Redraw(bool retaken);
  void FetchCells();
  // Reads what the terminal sent, waiting up to waitMillis for the first byte.
  void ReadInput(int waitMillis);
  void TakeKeys(const std::vector<TerminalKey>& keys);
  void ReleaseShift();
  // Waits in poll() until a key comes, a timer interrupt falls due or the Shift emulation
  // lets go; at most maxMillis.
  void Idle(int maxMillis);
  // What was typed before the terminal was taken, as typed: the terminal's line mode
  // (ICRNL) had turned the Enter key's CR into LF.
  void ReadTypedBeforeRawMode();
  // Asks for the cursor, then for the device attributes, which every terminal answers
  // and answers last: read up to that answer, so nothing of it is left behind. Without it
  // by the deadline, the decoder drops the answers whenever they come.
  bool QueryCursor(int millis, int& col, int& row);
  // At the end: the answers still awaited are read away up to the last one (waiting for
  // it until its time is up), not left for the shell.
  void ReadAwayLateAnswers();
  // Pushes the key protocol and asks whether the terminal took it; the answers are awaited.
  void AskKeyProtocol();
  void Write(std::string_view bytes);
  // What the terminal was sent, into the recording (if any).
  void Record(std::string_view bytes);
  void RecordRestore();
  // Sends modes that the restore must undo and questions whose answers are awaited, all
  // noted in the restore's state before the bytes go out.
  void SendNoted(std::string_view bytes, std::initializer_list<TerminalMode> modes,
                 std::initializer_list<TerminalQuestion> questions = {});

  Options options_;
  TerminalRestore restore_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<ScreenRenderer> renderer_;
  std::vector<VisibleCell> cells_;
  bool fetchAll_ = true;
  bool changed_ = false;
  unsigned screenChanges_ = 0;
  bool bellRung_ = false;
  std::string pending_;  // bytes for the terminal, sent at the next present
  Clock::time_point lastPresent_;
  Clock::time_point started_;  // the recording's times count from here
  int termColumns_ = 80, termRows_ = 25;

  KeyDecoder decoder_;
  KeyQueue queue_;
  std::string typedEarly_;  // keys typed before the program read keys
  unsigned emptyPolls_ = 0;
  unsigned openedInARow_ = 0;
  bool readingKeys_ = false;
  bool inputGone_ = false;  // the terminal hung up
  size_t emptyRoom_ = 0;     // the keyboard's room with nothing typed
  bool modifiersReported_ = false;
  bool shiftShown_ = false;
  Clock::time_point shiftRelease_;
  bool cursorAnswered_ = false;
  Clock::time_point answersDue_;  // until then the end waits for the awaited answers

  // The cursor as the terminal shows it, and where the DOS console writes next.
  MachineCursor startCursor_;
  MachineCursor consoleFrom_;
  // The machine cursor that the terminal cursor was last put on (or found on): a cursor
  // that has not moved is not placed again, also when a resize or a stop made the
  // terminal's cursor unknown (a tool must not move the user's cursor).
  MachineCursor placedCursor_;
  bool cursorPlaced_ = false;
  bool cursorHidden_ = false;
  int cursorStyle_ = 0;
  bool shapeChanged_ = false;
};
