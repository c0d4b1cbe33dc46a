#pragma once
// The screen as text with SGR colours, as a terminal multiplexer's `capture-pane -e`
// gives a pane: a line per row, the style changes where they come, trailing blanks of
// the terminal's own style cut, each line back in the terminal's own style at its end.
// The styles are those the terminal host draws with.
#include <string>

#include "platform/picture/screen_snapshot.h"

std::string AnsiPicture(const ScreenSnapshot& screen);
