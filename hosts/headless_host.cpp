#include "hosts/headless_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "hosts/screen_renderer.h"
#include "hosts/text_to_utf8.h"
#include "hosts/write_fully.h"
#include "runtime/program.h"

namespace {

HeadlessHost* active = nullptr;
ExitProcedure savedExitProc = nullptr;
bool exitInstalled = false;

}  // namespace

HeadlessHost::~HeadlessHost() { Close(); }

void HeadlessHost::Start(const MachineConfig& config, int errorFd, int keysFd, SessionRecording* recording) {
  Close();
  MachineConfig c = config;
  c.realClock = false;
  c.keepLogs = false;
  // The recording's frames are drawn from the cells, so the console's writes must mark them.
  if (recording) c.consoleMarksDamage = true;
  machine_ = Machine::Build(c);
  machine_->SetObserver(this);
  AttachMachine(machine_.get());
  errorFd_ = errorFd;
  keysFd_ = keysFd;
  keysEnded_ = keysFd < 0;  // no descriptor: no key but those pushed can come
  emptyRoom_ = machine_->KeyboardRoom();
  decoder_.Reset();
  queue_.Clear();
  queue_.Attach(*machine_);
  ended_ = false;
  recording_ = recording;
  feed_.reset();
  bells_.clear();
  if (recording_) {
    constexpr int kColumns = 80, kRows = 25;
    feed_ = std::make_unique<TerminalFeed>(*machine_, kColumns, kRows);
    recording_->Begin(kColumns, kRows);
  }
  active = this;
  // An empty chain cannot hold the procedure any more (a new program run).
  if (!exitInstalled || exitProc == nullptr) {
    savedExitProc = exitProc == OnExit ? nullptr : exitProc;
    exitProc = OnExit;
    exitInstalled = true;
  }
}

void HeadlessHost::Close() {
  if (active == this) active = nullptr;
  if (!machine_) return;
  machine_->SetObserver(nullptr);
  if (AttachedMachine() == machine_.get()) AttachMachine(nullptr);
  machine_.reset();
  feed_.reset();
  recording_ = nullptr;
}

void HeadlessHost::OnExit() {
  exitProc = savedExitProc;
  exitInstalled = false;
  if (!active) return;
  active->RecordFrame();  // the screen the program leaves
  active->ended_ = true;
}

void HeadlessHost::RecordFrame() {
  if (!feed_ || !machine_ || ended_) return;
  std::string out = bells_;
  bells_.clear();
  feed_->Frame(*machine_, out);
  recording_->Output(machine_->NowMicros(), out);
}

void HeadlessHost::Bell() {
  if (feed_ && !ended_) bells_ += '\a';
}

// A beep has no terminal form but the bell, as on the terminal host: one BEL per tone.
void HeadlessHost::ToneChanged(bool on, uint32_t) {
  if (on) Bell();
}

void HeadlessHost::ConsoleOutput(const uint8_t* bytes, size_t count) {
  if (!ended_) return;  // during the run the console is the screen in memory
  WriteFully(errorFd_, bytes, count);
}

bool HeadlessHost::ReadKeys(int waitMillis) {
  struct pollfd p {keysFd_, POLLIN, 0};
  int ready;
  do ready = ::poll(&p, 1, waitMillis);
  while (ready < 0 && errno == EINTR && waitMillis < 0);
  if (ready <= 0) return true;
  uint8_t buffer[4096];
  ssize_t n;
  do n = ::read(keysFd_, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  std::vector<TerminalKey> keys;
  decoder_.Feed(buffer, static_cast<size_t>(n), keys);
  for (const TerminalKey& k : keys) queue_.Add(machine_->Family(), k);
  return true;
}

// Reads what standard input holds now, or with wait, until something comes or it ends.
void HeadlessHost::TakeInput(bool wait) {
  if (keysEnded_ || !queue_.empty()) return;
  keysEnded_ = !ReadKeys(wait ? -1 : 0);
  if (!keysEnded_) return;
  std::vector<TerminalKey> keys;
  decoder_.Flush(keys);  // an ESC at the very end is the Escape key
  for (const TerminalKey& k : keys) queue_.Add(machine_->Family(), k);
}

// A poll only asks: it gets what has come, and the program goes on whatever the answer.
void HeadlessHost::KeyPoll() {
  if (!machine_ || ended_) return;
  RecordFrame();
  TakeInput(false);
  queue_.Deliver(*machine_);
}

// The program needs a key. Once the input is used up and nothing typed is still on its
// way in the machine, no key can come: the program ends normally.
void HeadlessHost::WaitingForKey() {
  if (!machine_ || ended_) return;
  RecordFrame();
  TakeInput(true);
  queue_.Deliver(*machine_);
  if (keysEnded_ && queue_.empty() && machine_->KeyboardRoom() == emptyRoom_ && machine_->PendingKeys() == 0)
    Halt(0);
}

std::string ScreenText(const Machine& machine) {
  const int columns = machine.ScreenColumns(), rows = machine.ScreenRows();
  const MachineFamily family = machine.Family();
  std::vector<VisibleCell> row(static_cast<size_t>(columns));
  std::vector<ScreenCell> paired(static_cast<size_t>(columns));
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) row[c] = machine.Cell(static_cast<uint16_t>(c), static_cast<uint16_t>(r));
    PairCells(family, row.data(), columns, paired.data());
    std::string line;
    for (int c = 0; c < columns; ++c) {
      const ScreenCell& cell = paired[c];
      const bool secret = StyleOf(family, cell.attr).secret;
      const bool wide = cell.part == 1;
      const Glyph& g = CellGlyph(family, cell, wide ? &paired[c + 1] : nullptr);
      if (secret) line.append(wide ? 2 : 1, ' ');
      else line += g.text();
      if (wide) ++c;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}
