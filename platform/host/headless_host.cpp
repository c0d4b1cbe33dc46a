/*
 * Runs a machine in memory, feeding it keys read from a descriptor and passing on console bytes
 * only after the program has ended. Start attaches the machine and hooks the exit chain; the hook
 * is static, so it finds its host through a file-wide pointer and sets the flag that ConsoleOutput
 * and KeyPoll test. KeyPoll drives the input: bytes go through the decoder into the queue, and
 * from the queue into the machine. ScreenText stands apart and renders the cells of the machine it
 * is given.
 */
#include "platform/host/headless_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "platform/host/screen_renderer.h"
#include "platform/host/text_to_utf8.h"
#include "platform/host/write_fully.h"
#include "platform/runtime/program.h"

namespace {

HeadlessHost* active = nullptr;
ExitProcedure savedExitProc = nullptr;
bool exitInstalled = false;

}  // namespace

HeadlessHost::~HeadlessHost() { Close(); }

void HeadlessHost::Start(const MachineConfig& config, int errorFd, int keysFd) {
  Close();
  MachineConfig c = config;
  c.realClock = false;
  c.keepLogs = false;
  machine_ = Machine::Build(c);
  machine_->SetObserver(this);
  AttachMachine(machine_.get());
  errorFd_ = errorFd;
  keysFd_ = keysFd;
  keysEnded_ = false;
  emptyPolls_ = 0;
  // Taken before any key is typed: KeyPoll compares the room with it to tell that the keyboard is
  // drained.
  emptyRoom_ = machine_->KeyboardRoom();
  decoder_.Reset();
  queue_.Clear();
  ended_ = false;
  active = this;
  // An empty chain cannot hold the procedure any more (a new program run).
  if (!exitInstalled || exitProc == nullptr) {
    // Were OnExit saved as its own predecessor, it would put itself back into the chain each time
    // it ran.
    savedExitProc = exitProc == OnExit ? nullptr : exitProc;
    exitProc = OnExit;
    exitInstalled = true;
  }
}

void HeadlessHost::Close() {
  if (active == this) active = nullptr;
  if (!machine_) return;
  // Observer and attachment are undone before the machine is destroyed, so neither link outlives
  // it; another machine attached since then is left in place.
  machine_->SetObserver(nullptr);
  if (AttachedMachine() == machine_.get()) AttachMachine(nullptr);
  machine_.reset();
}

void HeadlessHost::OnExit() {
  exitProc = savedExitProc;
  exitInstalled = false;
  if (active) active->ended_ = true;
}

void HeadlessHost::ConsoleOutput(const uint8_t* bytes, size_t count) {
  if (!ended_) return;  // during the run the console is the screen in memory
  WriteFully(errorFd_, bytes, count);
}

bool HeadlessHost::ReadKeys(int waitMillis) {
  struct pollfd p {keysFd_, POLLIN, 0};
  // A timeout or a failed poll is not the end of the input, so it reports true.
  if (::poll(&p, 1, waitMillis) <= 0) return true;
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

void HeadlessHost::KeyPoll() {
  if (keysFd_ < 0 || !machine_ || ended_) return;
  if (queue_.empty() && !keysEnded_) {
    // A pipe whose writer is slow: a program that keeps asking waits in poll().
    constexpr unsigned kBusyPolls = 100;
    // The first 99 empty polls in a row return at once; from the 100th on each waits up to 100 ms,
    // until a key resets the count.
    keysEnded_ = !ReadKeys(++emptyPolls_ >= kBusyPolls ? 100 : 0);
    if (keysEnded_) {
      std::vector<TerminalKey> keys;
      decoder_.Flush(keys);  // an ESC at the very end is the Escape key
      for (const TerminalKey& k : keys) queue_.Add(machine_->Family(), k);
    }
  }
  if (!queue_.empty()) {
    emptyPolls_ = 0;
    queue_.Deliver(*machine_);
    return;
  }
  // Used up, and nothing typed is still on its way in the machine: the program ends.
  if (keysEnded_ && machine_->KeyboardRoom() == emptyRoom_ && machine_->PendingKeys() == 0) Halt(0);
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
    // On an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // goes.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}
