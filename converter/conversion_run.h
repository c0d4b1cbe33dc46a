#pragma once
// The program's main flow: "pxg_temp.txt" is moved aside to "pxg_temp.$$$", read line
// by line, written anew in normalised form, and the old copy is deleted.
#include <cstdint>

#include "converter/keywords.h"
#include "converter/settings_store.h"
#include "platform/runtime/str255.h"
#include "platform/runtime/text_file.h"

inline constexpr const char* kCommandFileName = "pxg_temp.txt";
inline constexpr const char* kBackupFileName = "pxg_temp.$$$";
inline constexpr const char* kKeptOriginalName = "pxg_temp.txt~";  // --backup

// What a run does with the command file, from the program's options.
enum class RunMode : uint8_t {
  Convert,  // replace it
  DryRun,   // write what it would become to standard output, change nothing
  Check,    // list what the run would drop or change silently, change nothing
};
struct RunOptions {
  RunMode mode = RunMode::Convert;
  bool keepOriginal = false;  // the original stays as kKeptOriginalName
  bool anyEncoding = false;   // convert also what looks like UTF-8
};
extern RunOptions runOptions;

extern TextFile oldCopy;  // "pxg_temp.$$$", read
extern TextFile newCopy;  // "pxg_temp.txt", written
extern CommandCode status;
extern FileProbe commandFile;  // what "pxg_temp.txt" was found to be

// The value each tracker line last carried; kTrackerStart at the start, which parsing
// never gives.
constexpr int16_t kTrackerStart = 999;
extern int16_t lastWrittenLg;
extern int16_t lastWrittenLy;
extern int16_t lastWrittenCn;

// Whether this run converts texts to half width (first parameter "/H"), taken once.
extern bool textToHalfWidth;

// True when the name is not empty and the file opens with read and write access.
bool FileExists(const Str255& name);
// True for what may be converted: a regular file open for reading and writing.
bool IsCommandFile(const FileProbe& probe);
// Moves "pxg_temp.txt" aside and opens both copies; the status becomes CodeReady, or
// CodeMissingFile with nothing touched when "pxg_temp.txt" is no command file. Ends the
// run as ConversionRun's refusals do, before anything changes, when "pxg_temp.$$$" is
// still there (also beside a missing "pxg_temp.txt") or the file has LF line ends only.
void OpenCommandFile();
// Closes both copies, the new one durable on disk, then deletes "pxg_temp.$$$" (or keeps
// it as "pxg_temp.txt~").
void CloseCommandFile();
// Converts the text of a text command, whose values are in the store, to the run's width.
void ConvertTextArgument(CommandCode code, SettingsStore& store);
// Rewrites the command file and ends the program: 0 when done; 2, with nothing changed
// and one line on standard error, when another run holds the folder, "pxg_temp.txt"
// is missing, not openable for reading and writing, no regular file, of LF line ends
// only or UTF-8 text, or an old copy "pxg_temp.$$$" is still there. A stop before the
// new file is complete puts the original back. runOptions may ask for a dry run or a
// check instead (then 1 ends a check that found something).
[[noreturn]] void ConversionRun();

// Closes whatever an earlier run left open, without a report, and sets every
// state of the run and the settings store back to its start.
void ResetConversionRun();
