#pragma once
// The screen as SVG text on the display's own geometry (PC-98 8x16 cells, DOS/V 8x19):
// a ground rectangle per run of cells of one colour, one <text> per run of cells of one
// style with every character placed on its cell, the attribute lines and the cursor.
#include <string>

#include "platform/picture/screen_snapshot.h"

std::string SvgPicture(const ScreenSnapshot& screen);
