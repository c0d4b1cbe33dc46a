#pragma once
// Looks a program takes at the folder and at a file before it changes anything: whether
// a name is taken at all, and which line ends a text file is written with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// True when the folder holds an entry of that name, of whatever kind. A symbolic link is
// not followed, so one that leads nowhere counts too; a FIFO or device is not opened.
// Reports no error: an entry that cannot be looked at counts as absent.
bool NameTaken(std::string_view name);

enum class LineEnds : uint8_t {
  None,            // neither CR nor LF: one line, or nothing
  CarriageReturn,  // at least one CR, with or without LF
  LineFeedOnly,    // LF and no CR at all, as Linux editors save
};

// Reads the file from its start up to its first CR, so that a DOS file costs one buffer
// whatever its size; only a file without CR is read whole. A file that cannot be opened
// or read stops the program with its DOS number, at the sites of opening and reading.
// start, when given, receives the first bytes read (up to kLookedAtBytes), for a look at
// what the text is.
constexpr size_t kLookedAtBytes = 1 << 16;
LineEnds FindLineEnds(std::string_view name, std::string* start = nullptr);
