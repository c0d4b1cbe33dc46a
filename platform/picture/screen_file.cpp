/*
 * Picks a picture form from a file name and produces the bytes by handing the snapshot to the
 * matching encoder. The text form is left to the caller.
 */
#include "platform/picture/screen_file.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/picture/ansi_picture.h"
#include "platform/picture/png_picture.h"
#include "platform/picture/svg_picture.h"

ScreenForm ScreenFormOf(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory, so "a.png/screen" is text.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return ScreenForm::Text;
  const std::string_view ext = path.substr(dot);
  // The match is case-sensitive: ".PNG" falls through to text.
  if (ext == ".png") return ScreenForm::Png;
  if (ext == ".svg") return ScreenForm::Svg;
  if (ext == ".ansi") return ScreenForm::Ansi;
  return ScreenForm::Text;
}

std::string ScreenFormProblem(ScreenForm form, const std::string& fontPath) {
  // Only PNG needs the font file; an empty result means no problem.
  if (form == ScreenForm::Png && ::access(fontPath.c_str(), R_OK) != 0) return MissingFontMessage(fontPath);
  return {};
}

std::string ScreenPicture(ScreenForm form, const ScreenSnapshot& screen, const std::string& fontPath) {
  switch (form) {
    case ScreenForm::Png: {
      const std::optional<Unifont> font = Unifont::Load(fontPath);
      // Checked again because ScreenFormProblem tests only that the file is readable, not that it
      // loads.
      if (!font) throw std::runtime_error(MissingFontMessage(fontPath));
      return EncodePng(DrawScreen(screen, *font), PaletteOf(screen.family));
    }
    case ScreenForm::Svg: return SvgPicture(screen);
    case ScreenForm::Ansi: return AnsiPicture(screen);
    case ScreenForm::Text: break;
  }
  throw std::logic_error("the text form is the program's own");
}
