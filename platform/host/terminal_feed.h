#pragma once
// What a terminal of its own would be sent to show a machine that has none: a headless
// run's recording. The terminal starts cleared, as a console program's does; each frame
// sends what changed since the last one, as the terminal host's fixed points do: the
// cells by difference, the cursor's place, visibility and shape.
#include <string>
#include <vector>

#include "platform/host/screen_renderer.h"
#include "platform/machine/machine.h"

class TerminalFeed {
 public:
  TerminalFeed(const Machine& machine, int termColumns, int termRows);

  int columns() const { return termColumns_; }
  int rows() const { return termRows_; }
  // The bytes of the next frame (the first clears the terminal); nothing when nothing
  // changed.
  void Frame(const Machine& machine, std::string& out);

 private:
  int termColumns_, termRows_;
  ScreenRenderer renderer_;
  std::vector<VisibleCell> cells_;
  bool first_ = true;
  MachineCursor startCursor_;
  MachineCursor placed_;
  bool hidden_ = false;
  bool shapeChanged_ = false;
  int cursorStyle_ = 0;
};
