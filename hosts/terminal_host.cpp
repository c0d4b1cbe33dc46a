#include "hosts/terminal_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

#include "hosts/write_fully.h"
#include "runtime/program.h"

namespace {

constexpr int kEscapeWaitMillis = 25;  // a lone ESC: nothing more within this time
constexpr unsigned kBusyPolls = 100;   // empty key polls in a row before the host waits in poll()
constexpr unsigned kBusyOpens = 50;    // the same for a timed wait's loop
constexpr int kLongestIdleMillis = 1000;
constexpr unsigned kScreenChangesPerLook = 256;  // stored screen words between looks at the clock
constexpr auto kFrame = std::chrono::milliseconds(33);         // continuous output: 30 frames a second
// Bracketed paste, so that nothing pasted is taken for a key; the kitty keyboard protocol:
// disambiguate (1), event types (2), every key as a sequence (8) and the text of a key
// (16); then the question whether the terminal took them, and the device attributes, which
// every terminal answers after it: the end of what the terminal will answer.
constexpr const char* kAskKeyProtocol = "\x1b[?2004h\x1b[>27u\x1b[?u\x1b[c";
constexpr uint8_t kProtocolEventTypes = 2;

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

bool TerminalSize(int fd, int& columns, int& rows) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace

// --- the host -----------------------------------------------------------------------------

TerminalHost::~TerminalHost() { Close(); }

bool TerminalHost::Start(const Options& options) {
  Close();
  if (!restore_.Take(options.inFd, options.outFd)) return false;
  restore_.EnterRawMode();
  decoder_.Reset();
  typedEarly_.clear();
  // A tool reads no keys: what was typed ahead is the shell's and stays unread, and the
  // cursor is not asked for then, since its answer would come behind those keys.
  const bool tool = !options.picture && !options.consoleProgram;
  int typedAhead = 0;
  if (tool && ::ioctl(options.inFd, FIONREAD, &typedAhead) != 0) typedAhead = 0;
  if (!tool) ReadTypedBeforeRawMode();
  // Started in the background, the process stood stopped until now: that time, a resize and
  // the return came before the machine, which is built and drawn from here.
  restore_.TakeEvents();
  // The program's end through the exit chain: what changed is sent, and late answers are
  // read away before the terminal is given back, as Stop does.
  restore_.SetFinalFlush(
      [](void* context) {
        TerminalHost* host = static_cast<TerminalHost*>(context);
        host->Present();
        host->ReadAwayLateAnswers();
        host->RecordRestore();
      },
      this);
  options_ = options;

  termColumns_ = 80;
  termRows_ = 25;
  if (!TerminalSize(options.outFd, termColumns_, termRows_)) TerminalSize(options.inFd, termColumns_, termRows_);
  started_ = Clock::now();
  if (options.recording) options.recording->Begin(termColumns_, termRows_);

  MachineConfig config = options.config;
  config.realClock = true;
  config.keepLogs = false;
  config.consoleMarksDamage = false;  // the console's bytes reach the terminal themselves
  if (config.family != MachineFamily::Pc98) {
    config.columns = static_cast<uint8_t>(std::clamp(termColumns_, 1, 255));
    config.rows = static_cast<uint8_t>(std::clamp(termRows_, 1, 255));
  }
  const int machineColumns = config.family == MachineFamily::Pc98 ? kPc98Columns : config.columns;
  const int machineRows = config.family == MachineFamily::Pc98 ? kPc98ScreenRows : config.rows;

  int col = 0, row = 0;
  if (options.picture) {
    SendNoted("\x1b[?1049h\x1b[H\x1b[2J", &TerminalRestore::NoteAlternateScreen);
    cursorAnswered_ = true;
  } else if (options.consoleProgram) {
    Write("\x1b[H\x1b[2J");
    cursorAnswered_ = true;
  } else {
    cursorAnswered_ = typedAhead == 0 && QueryCursor(options.answerMillis, col, row);
    // Without an answer the cursor is taken to be where a shell leaves it after a command
    // line, and is not moved unless the program moves it.
    if (!cursorAnswered_) row = termRows_ - 1;
  }
  col = std::min(col, termColumns_ - 1);
  row = std::min(row, termRows_ - 1);
  config.cursorCol = static_cast<uint8_t>(std::min(col, machineColumns - 1));
  config.cursorRow = static_cast<uint8_t>(std::min(row, machineRows - 1));

  machine_ = Machine::Build(config);
  machine_->SetObserver(this);
  AttachMachine(machine_.get());
  renderer_ = std::make_unique<ScreenRenderer>(config.family, machine_->ScreenColumns(), machine_->ScreenRows(),
                                               termColumns_, termRows_);
  if (options.picture || options.consoleProgram) renderer_->ViewFollowsCursor();
  fetchAll_ = true;
  FetchCells();
  if (options.picture || options.consoleProgram) {
    // The cleared terminal shows blanks in the start attribute: what the machine's start
    // screen holds beyond that (the PC-98 key line) is drawn at the first frame.
    const uint8_t blankAttr = config.family == MachineFamily::Pc98 ? config.pc98StartAttribute : config.startAttribute;
    const std::vector<VisibleCell> blank(cells_.size(), VisibleCell{0x20, blankAttr, 0});
    renderer_->AssumeShown(blank.data());
    fetchAll_ = true;
  } else {
    renderer_->AssumeShown(cells_.data());  // only what the machine changes from now on is drawn
  }
  renderer_->AssumeCursor(col, row);
  startCursor_ = consoleFrom_ = placedCursor_ = machine_->Cursor();
  cursorPlaced_ = true;  // where the terminal has it
  cursorHidden_ = false;
  cursorStyle_ = 0;
  shapeChanged_ = false;
  changed_ = false;
  pending_.clear();
  lastPresent_ = Clock::now();
  emptyPolls_ = openedInARow_ = 0;
  readingKeys_ = modifiersReported_ = shiftShown_ = inputGone_ = false;
  queue_.Clear();
  emptyRoom_ = machine_->KeyboardRoom();
  return true;
}

void TerminalHost::Stop() {
  if (!running()) return;
  Present();
  ReadAwayLateAnswers();
  RecordRestore();
  restore_.Restore();
}

void TerminalHost::Close() {
  Stop();
  if (machine_) {
    machine_->SetObserver(nullptr);
    if (AttachedMachine() == machine_.get()) AttachMachine(nullptr);
    machine_.reset();
  }
  renderer_.reset();
}

void TerminalHost::FetchCells() {
  const int columns = machine_->ScreenColumns(), rows = machine_->ScreenRows();
  cells_.resize(static_cast<size_t>(columns) * rows);
  const std::vector<DamageSpan> damage = machine_->TakeDamage();
  if (fetchAll_) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        cells_[r * columns + c] = machine_->Cell(static_cast<uint16_t>(c), static_cast<uint16_t>(r));
    fetchAll_ = false;
    return;
  }
  for (const DamageSpan& span : damage) {
    if (span.row >= rows) continue;
    for (int c = span.first; c <= span.last && c < columns; ++c)
      cells_[span.row * columns + c] = machine_->Cell(static_cast<uint16_t>(c), span.row);
  }
}

void TerminalHost::Present() {
  if (!running() || !machine_) return;
  const size_t before = pending_.size();
  // The terminal cursor follows the hardware cursor even while hidden, so that the
  // console's bytes land where the machine puts them; a view smaller than the screen
  // follows it too.
  const MachineCursor cursor = machine_->Cursor();
  const bool viewMoved = renderer_->FollowCursor(cursor.col, cursor.row);
  if (viewMoved || fetchAll_ || machine_->HasDamage()) {
    FetchCells();
    renderer_->Render(cells_.data(), pending_);
  }
  const bool drew = pending_.size() != before;
  if (drew || !cursorPlaced_ || cursor.col != placedCursor_.col || cursor.row != placedCursor_.row) {
    renderer_->PlaceCursor(cursor.col, cursor.row, pending_);
    placedCursor_ = cursor;
    cursorPlaced_ = true;
  }
  const bool hide = !cursor.visible;
  if (hide != cursorHidden_) {
    pending_ += hide ? "\x1b[?25l" : "\x1b[?25h";
    cursorHidden_ = hide;
    restore_.NoteCursorHidden(hide);
  }
  if (cursor.visible) {
    // The terminal's own cursor stands for the shape the machine started with, until the
    // program changes it; from then on every shape is shown as it is. A program that owns
    // the screen has chosen its shape once it set one, also one like the start's (the PC-98
    // console's start sets the form that the insert cursor has).
    const bool ownScreen = options_.picture || options_.consoleProgram;
    shapeChanged_ = shapeChanged_ || (ownScreen && cursor.shapeSet) ||
                    !SameCursorShape(machine_->Family(), cursor, startCursor_);
    const int style = shapeChanged_ ? CursorStyleCode(machine_->Family(), cursor) : 0;
    if (style != cursorStyle_) {
      pending_ += "\x1b[";
      AppendNumber(pending_, style);
      pending_ += " q";
      cursorStyle_ = style;
      restore_.NoteCursorShaped(style != 0);
    }
  }
  restore_.NoteStyleChanged(!renderer_->styleIsTerminalOwn());
  if (!pending_.empty()) {
    Write(pending_);
    pending_.clear();
  }
  changed_ = false;
  lastPresent_ = Clock::now();
}

// Continuous output is shown once a frame.
void TerminalHost::Changed() {
  HandleEvents();
  changed_ = true;
  emptyPolls_ = 0;
  openedInARow_ = 0;
  if (Clock::now() - lastPresent_ >= kFrame) Present();
}

// Comes for every word a program stores in the PC-98 text planes (a scroll stores
// thousands): the clock and the events are looked at once in a run of them.
void TerminalHost::ScreenChanged() {
  changed_ = true;
  emptyPolls_ = 0;
  openedInARow_ = 0;
  if (++screenChanges_ % kScreenChangesPerLook == 0) Changed();
}

// A cursor that moves and comes back between two points sends nothing: a move alone is no
// frame of output (the console's key line moves the cursor away and back at the end).
void TerminalHost::CursorChanged() {
  if (!machine_) return;
  consoleFrom_ = machine_->Cursor();
  HandleEvents();
  changed_ = true;
  emptyPolls_ = 0;
  openedInARow_ = 0;
}

void TerminalHost::ConsoleOutput(const uint8_t* bytes, size_t count) {
  if (!machine_) return;
  if (!running()) {  // after the end (the run-time error report): the terminal as it was
    WriteFully(restore_.outFd(), bytes, count);
    return;
  }
  // The machine has taken the bytes already. Plain text goes to the terminal as it is,
  // from where the write began; what a terminal cannot take as it is (escape sequences,
  // Shift-JIS) is drawn from the machine's cells instead.
  std::string raw;
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0x07) raw += static_cast<char>(bytes[i]);  // rung by Bell
  if (!renderer_->cut() && consoleFrom_.col < termColumns_ && consoleFrom_.row < termRows_) {
    renderer_->MoveCursor(consoleFrom_.col, consoleFrom_.row, pending_);
    renderer_->PassRaw(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), pending_);
  }
  fetchAll_ = true;  // the console draws without marking damage
  consoleFrom_ = machine_->Cursor();
  Changed();
  if (bellRung_) {
    bellRung_ = false;
    Present();
  }
}

void TerminalHost::ToneChanged(bool on, uint32_t) {
  if (!on || !running()) return;
  pending_ += '\a';
  Present();
}

// BEL reaches the DOS console inside a write: rung when the write has been taken.
void TerminalHost::Bell() {
  if (!running()) return;
  pending_ += '\a';
  bellRung_ = true;
}

void TerminalHost::HandleEvents() {
  if (!restore_.HasEvents()) return;
  const TerminalRestore::Events e = restore_.TakeEvents();
  if (e.stoppedMicros != 0) machine_->SkipClock(e.stoppedMicros);
  if (e.resized) {
    TerminalSize(options_.outFd, termColumns_, termRows_) || TerminalSize(options_.inFd, termColumns_, termRows_);
    renderer_ = std::make_unique<ScreenRenderer>(machine_->Family(), machine_->ScreenColumns(),
                                                 machine_->ScreenRows(), termColumns_, termRows_);
    if (options_.picture || options_.consoleProgram) renderer_->ViewFollowsCursor();
    if (!options_.picture && !options_.consoleProgram) {
      // A tool shows nothing: whatever the terminal made of its text stays, and only what
      // the machine changes from now on is drawn.
      fetchAll_ = true;
      FetchCells();
      renderer_->AssumeShown(cells_.data());
    }
  }
  if (e.resized || e.resumed) Redraw(e.retaken);
}

// After a resize or a return from a stop: the screen drawn again, all of it where the
// program owns the screen, and the terminal's modes as the program had them.
void TerminalHost::Redraw(bool retaken) {
  const bool ownScreen = options_.picture || options_.consoleProgram;
  if (!ownScreen) {
    // A tool's text is the user's: nothing is drawn again, the cursor not placed again.
    if (retaken) {
      cursorHidden_ = false;
      cursorStyle_ = 0;
      renderer_->ForgetStyle();
    }
    renderer_->ForgetCursor();
    return;
  }
  if (retaken) {
    // The terminal was given back: its style, cursor and key protocol are its own again.
    if (options_.picture) SendNoted("\x1b[?1049h", &TerminalRestore::NoteAlternateScreen);
    if (readingKeys_ && options_.consoleProgram) AskKeyProtocol();
    cursorHidden_ = false;
    cursorStyle_ = 0;
    renderer_->ForgetStyle();
  }
  pending_ += "\x1b[0m\x1b[H\x1b[2J";
  renderer_->ForgetStyle();
  FetchCells();
  fetchAll_ = true;
  renderer_->ForgetShown();
  cursorPlaced_ = false;
  renderer_->ForgetCursor();
  Present();
}

void TerminalHost::KeyPoll() {
  if (!running() || !machine_) return;
  HandleEvents();
  if (!readingKeys_) {
    readingKeys_ = true;
    if (options_.consoleProgram) AskKeyProtocol();
  }
  ReleaseShift();
  if (queue_.empty()) ReadInput(0);
  if (!queue_.empty()) {
    queue_.Deliver(*machine_);
    emptyPolls_ = 0;
    return;
  }
  // None waiting: the program waits for a key once it asks twice with nothing between.
  if (emptyPolls_ < UINT_MAX) ++emptyPolls_;
  if (emptyPolls_ >= 2 && (changed_ || !pending_.empty())) Present();
  if (emptyPolls_ >= kBusyPolls) Idle(kLongestIdleMillis);
}

// The terminal is gone and the hang-up ignored (nohup): no key can come any more, so a
// program that needs one ends as it does when its keys are used up without a terminal.
void TerminalHost::WaitingForKey() {
  if (!running() || !machine_) return;
  if (inputGone_ && queue_.empty() && machine_->KeyboardRoom() == emptyRoom_ && machine_->PendingKeys() == 0) Halt(0);
}

// A timed wait loops on opening the interrupts until its ticks have come.
void TerminalHost::InterruptsOpened() {
  if (!running() || !machine_) return;
  if (openedInARow_ < UINT_MAX) ++openedInARow_;
  if (openedInARow_ < 2) return;
  HandleEvents();
  if (changed_ || !pending_.empty()) Present();
  if (openedInARow_ >= kBusyOpens) Idle(kLongestIdleMillis);
}

void TerminalHost::Idle(int maxMillis) {
  int timeout = maxMillis;
  const uint64_t next = machine_->NextTimerEventMicros(), now = machine_->NowMicros();
  if (next != UINT64_MAX) timeout = static_cast<int>(std::min<uint64_t>(timeout, next > now ? (next - now + 999) / 1000 : 0));
  if (shiftShown_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(shiftRelease_ - Clock::now()).count() + 1;
    timeout = std::clamp(static_cast<int>(left), 0, timeout);
  }
  ReadInput(timeout);
  HandleEvents();  // a signal ended the wait: a stopped time is skipped before the next tick
  ReleaseShift();
  queue_.Deliver(*machine_);
}

void TerminalHost::ReadInput(int waitMillis) {
  std::vector<TerminalKey> keys;
  if (!typedEarly_.empty()) {
    decoder_.Feed(typedEarly_, keys);
    typedEarly_.clear();
  }
  auto readSome = [&](int millis) {
    if (inputGone_) {  // a timed wait still waits, without a terminal to wake it
      if (millis > 0) ::poll(nullptr, 0, millis);
      return false;
    }
    struct pollfd p {restore_.inFd(), POLLIN, 0};
    if (::poll(&p, 1, millis) <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t n = ::read(restore_.inFd(), buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(buffer, static_cast<size_t>(n), keys);
      return true;
    }
    if ((n == 0 || errno == EIO) && (p.revents & (POLLHUP | POLLERR))) {
      inputGone_ = true;
      ::raise(SIGHUP);  // the terminal is gone: end as a hang-up does
    }
    return false;
  };
  if (readSome(waitMillis))
    while (readSome(0)) {
    }
  while (decoder_.Holding()) {
    if (!readSome(kEscapeWaitMillis)) decoder_.Flush(keys);
    else
      while (readSome(0)) {
      }
  }
  TakeKeys(keys);
}

void TerminalHost::TakeKeys(const std::vector<TerminalKey>& keys) {
  bool bell = false;
  for (const TerminalKey& k : keys) {
    switch (k.kind) {
      case TerminalKey::Kind::Code:
        queue_.Add(machine_->Family(), k);
        break;
      case TerminalKey::Kind::Named:
        // Without the terminal's own report, a key sent with Shift holds Shift down a while.
        if ((k.mods & kModShift) && !modifiersReported_) {
          if (!shiftShown_) queue_.AddShift(kHeldLeftShift);
          shiftShown_ = true;
          shiftRelease_ = Clock::now() + std::chrono::milliseconds(options_.shiftHoldMillis);
        }
        queue_.Add(machine_->Family(), k);
        break;
      case TerminalKey::Kind::Held:
        modifiersReported_ = true;
        queue_.AddShift(k.code);
        break;
      case TerminalKey::Kind::NoShiftJis:
        bell = true;
        break;
      case TerminalKey::Kind::KeyProtocol:
        if (k.code & kProtocolEventTypes) modifiersReported_ = true;
        break;
    }
  }
  if (bell) {
    pending_ += '\a';
    Present();
  }
}

void TerminalHost::ReleaseShift() {
  if (!shiftShown_ || Clock::now() < shiftRelease_) return;
  shiftShown_ = false;
  queue_.AddShift(0);
}

void TerminalHost::ReadTypedBeforeRawMode() {
  int waiting = 0;
  if (::ioctl(restore_.inFd(), FIONREAD, &waiting) != 0 || waiting <= 0) return;
  std::string typed;
  while (typed.size() < static_cast<size_t>(waiting)) {
    char buffer[4096];
    const size_t want = std::min(sizeof buffer, static_cast<size_t>(waiting) - typed.size());
    const ssize_t n = ::read(restore_.inFd(), buffer, want);
    if (n <= 0) break;
    typed.append(buffer, static_cast<size_t>(n));
  }
  const tcflag_t found = restore_.foundModes().c_iflag;
  if ((found & ICRNL) && !(found & (IGNCR | INLCR)))
    std::replace(typed.begin(), typed.end(), '\n', '\r');
  typedEarly_ += typed;
}

bool TerminalHost::QueryCursor(int millis, int& col, int& row) {
  Write("\x1b[6n\x1b[c");
  const auto deadline = Clock::now() + std::chrono::milliseconds(millis);
  // What came so far: keys typed before and meanwhile, then the answers.
  std::string got = std::move(typedEarly_);
  typedEarly_.clear();
  for (;;) {
    std::string after;
    if (FindDeviceAttributes(got, after)) {
      const bool answered = FindCursorReport(got, col, row);
      typedEarly_ += got + after;  // keys typed meanwhile are kept for the program
      return answered;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) break;
    struct pollfd p {restore_.inFd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;  // a signal (a resize, a stop) is no answer
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(restore_.inFd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  // Too late: whatever comes of the answers from now on is dropped by the decoder.
  const bool answered = FindCursorReport(got, col, row);
  typedEarly_ += got;
  decoder_.AwaitAnswers(true);
  answersDue_ = deadline;
  return answered;
}

void TerminalHost::AskKeyProtocol() {
  SendNoted(kAskKeyProtocol, &TerminalRestore::NoteKeyProtocol);
  decoder_.AwaitAnswers(true);
  answersDue_ = Clock::now() + std::chrono::milliseconds(options_.answerMillis);
}

void TerminalHost::ReadAwayLateAnswers() {
  if (!decoder_.awaitingAnswers() || inputGone_) return;
  std::vector<TerminalKey> keys;
  if (!typedEarly_.empty()) {
    decoder_.Feed(typedEarly_, keys);
    typedEarly_.clear();
  }
  // Up to the last answer, waiting for it until its time is up; past that, what is there.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answersDue_ - Clock::now());
    const int wait = decoder_.awaitingAnswers() ? static_cast<int>(std::max<int64_t>(left.count() + 1, 0)) : 0;
    struct pollfd p {restore_.inFd(), POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(restore_.inFd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    decoder_.Feed(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n), keys);
    if (!decoder_.awaitingAnswers()) break;
  }
}

// A stop waits for the end of a write, so that its restore never lands inside an escape
// sequence.
void TerminalHost::Write(const std::string& bytes) {
  const TerminalRestore::HoldStops hold;
  WriteFully(restore_.outFd(), bytes.data(), bytes.size());
  Record(bytes);
}

void TerminalHost::Record(std::string_view bytes) {
  if (!options_.recording) return;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started_).count();
  options_.recording->Output(static_cast<uint64_t>(micros), bytes);
}

// The restore's bytes are sent to the terminal too: a recording that ends with them leaves
// the terminal that plays it as it was (screen, modes, key protocol). A signal's restore
// is not recorded: its handler may only write.
void TerminalHost::RecordRestore() {
  if (!options_.recording || !running()) return;
  char bytes[80];
  const size_t n = restore_.RestoreSequence(bytes, sizeof bytes);
  Record(std::string_view(bytes, n));
}

// The change is noted before it is sent, and no stop comes between: a stop's restore
// undoes exactly what the terminal has, and the return makes the change once again.
void TerminalHost::SendNoted(const std::string& bytes, void (TerminalRestore::*note)(bool)) {
  const TerminalRestore::HoldStops hold;
  (restore_.*note)(true);
  Write(bytes);
}
