#pragma once
// What pxgcon leaves for whoever checks a session: a log line per edited line and per
// ":keys", written at once, and the screen as text at the end.
#include <cstdint>
#include <string>
#include <vector>

// Both files are created (or emptied) at once; one that cannot be ends the program with
// exit code 2 and the reason. An empty path: no such file. The screen file's extension
// chooses its form (screen_file.h): .png, .svg, .ansi, else the text of ScreenDump.
void OpenSessionLog(const std::string& path);
void OpenScreenFile(const std::string& path);
// The recording of the session (asciicast v2), created at once as the other files are;
// nullptr without one. The hosts write it as the session goes.
class SessionRecording;
SessionRecording* OpenRecording(const std::string& path);
// After the host has been closed: the recording's file is closed, and a write to it that
// failed is told on standard error; false then.
bool FinishRecording();
// The EditBuffer bytes with their CR LF, then " ;" and LastTerminator, in hex. A log
// write that fails ends the program with exit code 2 and the reason.
void LogEditedLine();
// "K" and " HH" per key.
void LogKeys(const std::vector<uint8_t>& keys);

// Installs the exit procedure that writes the screen to the screen file (none without
// one). Installed before the console's start, it runs after the console's exit and before
// a run-time error report. A write that fails ends the program with exit code 2 and the
// reason, in place of the end that ran the chain.
void WriteScreenAtEnd();
// The screen as the file holds it: a line per row, trailing spaces cut, then
// "cursor C R".
std::string ScreenDump();
