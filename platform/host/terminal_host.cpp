#include "platform/host/terminal_host.h"
#include "platform/host/write_fully.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>

namespace {

constexpr int kEscapeWaitMillis = 25;  // a lone ESC: nothing more within this time
constexpr unsigned kBusyPolls = 100;   // empty key polls in a row before polls may wait
constexpr int kIdleWaitMillis = 10;    // then each poll waits this long for a key

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// ESC "[" row ";" col "R" somewhere in `text`: the place, and the text without it.
bool FindCursorReport(std::string& text, int& col, int& row) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') continue;
    size_t j = i + 2;
    int values[2] = {0, 0};
    int index = 0;
    bool digits = false;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (c >= '0' && c <= '9') {
        values[index] = std::min(values[index] * 10 + (c - '0'), 100000);
        digits = true;
      } else if (c == ';' && index == 0 && digits) {
        index = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (j < text.size() && text[j] == 'R' && index == 1 && digits) {
      row = std::max(values[0], 1) - 1;
      col = std::max(values[1], 1) - 1;
      text.erase(i, j + 1 - i);
      return true;
    }
  }
  return false;
}

}  // namespace

TerminalHost::~TerminalHost() { Close(); }

bool TerminalHost::Start(const Options& options) {
  Close();
  if (!restore_.Take(options.inFd, options.outFd)) return false;
  restore_.EnterRawMode();

  int termColumns = 80, termRows = 25;
  struct winsize size {};
  if (::ioctl(options.outFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    termColumns = size.ws_col;
    termRows = size.ws_row;
  }

  MachineConfig config = options.config;
  config.realClock = true;
  config.keepLogs = false;
  config.consoleMarksDamage = false;  // the console's bytes reach the terminal themselves
  if (config.family != MachineFamily::Pc98) {
    config.columns = static_cast<uint8_t>(std::clamp(termColumns, 1, 255));
    config.rows = static_cast<uint8_t>(std::clamp(termRows, 1, 255));
  }
  const int machineColumns = config.family == MachineFamily::Pc98 ? kPc98Columns : config.columns;
  const int machineRows = config.family == MachineFamily::Pc98 ? kPc98ScreenRows : config.rows;

  int col = 0, row = 0;
  typedEarly_.clear();
  if (options.picture) {
    Write("\x1b[?1049h\x1b[H\x1b[2J");
    restore_.NoteAlternateScreen(true);
    cursorAnswered_ = true;
  } else {
    cursorAnswered_ = QueryCursor(options.answerMillis, col, row);
    // Without an answer the cursor is taken to be where a shell leaves it after a command
    // line, and is not moved unless the program moves it.
    if (!cursorAnswered_) row = termRows - 1;
  }
  col = std::min(col, termColumns - 1);
  row = std::min(row, termRows - 1);
  config.cursorCol = static_cast<uint8_t>(std::min(col, machineColumns - 1));
  config.cursorRow = static_cast<uint8_t>(std::min(row, machineRows - 1));

  machine_ = Machine::Build(config);
  machine_->SetObserver(this);
  AttachMachine(machine_.get());
  renderer_ = std::make_unique<ScreenRenderer>(config.family, machine_->ScreenColumns(), machine_->ScreenRows(),
                                               termColumns, termRows);
  fetchAll_ = true;
  FetchCells();
  renderer_->AssumeShown(cells_.data());  // only what the machine changes from now on is drawn
  renderer_->AssumeCursor(col, row);
  startCursor_ = machine_->Cursor();
  cursorHidden_ = false;
  cursorStyle_ = 0;
  shapeChanged_ = false;
  emptyPolls_ = 0;
  decoder_.Reset();
  return true;
}

void TerminalHost::Stop() {
  if (!running()) return;
  Flush({});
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

void TerminalHost::Flush(std::string out) {
  if (!running() || !machine_) return;
  if (fetchAll_ || machine_->HasDamage()) {
    FetchCells();
    renderer_->Render(cells_.data(), out);
  }
  // The terminal cursor follows the hardware cursor even while hidden, so that the
  // console's bytes land where the machine puts them.
  const MachineCursor cursor = machine_->Cursor();
  renderer_->MoveCursor(cursor.col, cursor.row, out);
  const bool hide = !cursor.visible;
  if (hide != cursorHidden_) {
    out += hide ? "\x1b[?25l" : "\x1b[?25h";
    cursorHidden_ = hide;
    restore_.NoteCursorHidden(hide);
  }
  if (cursor.visible) {
    // The terminal's own cursor stands for the shape the machine started with, until the
    // program changes it; from then on every shape is shown as it is.
    shapeChanged_ = shapeChanged_ || !SameCursorShape(machine_->Family(), cursor, startCursor_);
    const int style = shapeChanged_ ? CursorStyleCode(machine_->Family(), cursor) : 0;
    if (style != cursorStyle_) {
      out += "\x1b[";
      AppendNumber(out, style);
      out += " q";
      cursorStyle_ = style;
      restore_.NoteCursorShaped(style != 0);
    }
  }
  restore_.NoteStyleChanged(!renderer_->styleIsTerminalOwn());
  if (!out.empty()) {
    emptyPolls_ = 0;
    Write(out);
  }
}

void TerminalHost::ScreenChanged() { Flush({}); }

void TerminalHost::CursorChanged() { Flush({}); }

void TerminalHost::ConsoleOutput(const uint8_t* bytes, size_t count) {
  if (!machine_) return;
  if (!running()) {  // after the end (the run-time error report): the terminal as it was
    Write(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  // The machine has taken the bytes already; the terminal cursor still stands where they
  // began. What a terminal cannot take as it is (escape sequences, Shift-JIS) is drawn
  // from the machine's cells instead.
  std::string raw;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == 0x07) continue;  // rung by Bell
    if (!ScreenRenderer::PassesRaw(bytes[i])) break;
    raw += static_cast<char>(bytes[i]);
  }
  renderer_->NoteRawOutput(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  fetchAll_ = true;  // the console draws without marking damage
  Flush(std::move(raw));
}

void TerminalHost::ToneChanged(bool on, uint32_t) {
  if (on && running()) Write("\a");
}

void TerminalHost::Bell() {
  if (running()) Write("\a");
}

void TerminalHost::KeyPoll() {
  if (!running() || !machine_) return;
  ReadInput(emptyPolls_ >= kBusyPolls ? kIdleWaitMillis : 0);
  if (machine_->PendingKeys() != 0) emptyPolls_ = 0;
  else if (emptyPolls_ < UINT_MAX) ++emptyPolls_;
}

void TerminalHost::ReadInput(int waitMillis) {
  keys_.clear();
  if (!typedEarly_.empty()) {
    decoder_.Feed(typedEarly_, keys_);
    typedEarly_.clear();
  }
  auto readSome = [&](int millis) {
    struct pollfd p {restore_.inFd(), POLLIN, 0};
    if (::poll(&p, 1, millis) <= 0) return false;
    uint8_t buffer[256];
    const ssize_t n = ::read(restore_.inFd(), buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(buffer, static_cast<size_t>(n), keys_);
      return true;
    }
    if ((n == 0 || errno == EIO) && (p.revents & (POLLHUP | POLLERR))) {
      ::raise(SIGHUP);  // the terminal is gone: end as a hang-up does
    }
    return false;
  };
  if (readSome(waitMillis))
    while (readSome(0)) {
    }
  while (decoder_.Holding()) {
    if (!readSome(kEscapeWaitMillis)) decoder_.Flush(keys_);
    else
      while (readSome(0)) {
      }
  }
  for (uint8_t k : keys_) machine_->PushKey(k);
}

bool TerminalHost::QueryCursor(int millis, int& col, int& row) {
  Write("\x1b[6n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  std::string got;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    struct pollfd p {restore_.inFd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) break;
    char buffer[64];
    const ssize_t n = ::read(restore_.inFd(), buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    if (FindCursorReport(got, col, row)) {
      typedEarly_ = got;  // keys typed meanwhile are kept for the program
      return true;
    }
  }
  typedEarly_ = got;
  return false;
}

void TerminalHost::Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

void TerminalHost::Write(const char* bytes, size_t count) { WriteFully(restore_.outFd(), bytes, count); }
