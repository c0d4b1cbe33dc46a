#pragma once
// What pxgcon leaves for whoever checks a session: a log line per edited line and per
// ":keys", written and flushed at once, and the screen as text at the end.
#include <cstdint>
#include <string>
#include <vector>

// An empty path: no log.
void OpenSessionLog(const std::string& path);
// The EditBuffer bytes with their CR LF, then " ;" and LastTerminator, in hex.
void LogEditedLine();
// "K" and " HH" per key.
void LogKeys(const std::vector<uint8_t>& keys);

// Installs the exit procedure that writes the screen to path (none for an empty path).
// Installed before the console's start, it runs after the console's exit and before a
// run-time error report.
void WriteScreenAtEnd(const std::string& path);
// The screen as the file holds it: a line per row, trailing spaces cut, then
// "cursor C R".
std::string ScreenDump();
