#pragma once
// The forms a screen file may take, chosen by the file's extension: ".png" and ".svg"
// pictures, ".ansi" text with SGR colours, and anything else the program's plain text.
#include <string>
#include <string_view>

#include "platform/picture/screen_snapshot.h"
#include "platform/picture/unifont.h"

enum class ScreenForm { Text, Png, Svg, Ansi };

ScreenForm ScreenFormOf(std::string_view path);

// Why the form cannot be made on this machine (a PNG without its font); empty when it can.
std::string ScreenFormProblem(ScreenForm form, const std::string& fontPath = kUnifontPath);

// The file's bytes in a picture form (not Text: that is the program's own). Throws
// std::runtime_error with the one line to tell when it cannot (the font is gone).
std::string ScreenPicture(ScreenForm form, const ScreenSnapshot& screen, const std::string& fontPath = kUnifontPath);
