#include "platform/host/headless_host.h"

#include <unistd.h>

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

void HeadlessHost::Start(const MachineConfig& config, int errorFd) {
  Close();
  MachineConfig c = config;
  c.realClock = false;
  c.keepLogs = false;
  machine_ = Machine::Build(c);
  machine_->SetObserver(this);
  AttachMachine(machine_.get());
  errorFd_ = errorFd;
  ended_ = false;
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

std::string ScreenText(const Machine& machine) {
  const int columns = machine.ScreenColumns(), rows = machine.ScreenRows();
  const bool pc98 = machine.Family() == MachineFamily::Pc98;
  std::string text;
  for (int r = 0; r < rows; ++r) {
    std::vector<VisibleCell> row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) row[c] = machine.Cell(static_cast<uint16_t>(c), static_cast<uint16_t>(r));
    std::string line;
    for (int c = 0; c < columns; ++c) {
      const VisibleCell& cell = row[c];
      const bool secret = StyleOf(machine.Family(), cell.attr).secret;
      const uint8_t b = static_cast<uint8_t>(cell.code);
      const uint8_t next = c + 1 < columns ? static_cast<uint8_t>(row[c + 1].code) : 0;
      const bool pair = pc98 ? cell.part == 1 && c + 1 < columns && row[c + 1].part == 2
                             : ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) &&
                                   ((next >= 0x40 && next <= 0x7E) || (next >= 0x80 && next <= 0xFC));
      if (pair) {
        const Glyph& g = pc98 ? JisGlyph(cell.code) : ShiftJisGlyph(b, static_cast<uint8_t>(row[c + 1].code));
        line += secret ? std::string("  ") : std::string(g.text());
        ++c;
      } else if (secret || (pc98 && cell.part != 0)) {
        line += ' ';
      } else if (pc98 && cell.code >= 0x100) {
        const Glyph& g = JisGlyph(cell.code);
        line += g.columns == 1 ? std::string(g.text()) : std::string(" ");
      } else {
        line += SingleByteGlyph(b).text();
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}
