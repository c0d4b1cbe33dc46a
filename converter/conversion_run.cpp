#include "converter/conversion_run.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "converter/command_reader.h"
#include "converter/line_writer.h"
#include "converter/settings_store.h"
#include "converter/width_conversion.h"
#include "platform/runtime/program.h"

TextFile oldCopy;
TextFile newCopy;
CommandCode status = CodeReady;
int16_t lastWrittenLg = kTrackerStart;
int16_t lastWrittenLy = kTrackerStart;
int16_t lastWrittenCn = kTrackerStart;
bool textToHalfWidth = false;

namespace {

constexpr int kMissingFileExitCode = 2;  // DOS's "file not found"

// The line for standard error: which file, and why it cannot be used.
std::string MissingFileMessage() {
  std::error_code ec;
  const char* reason = std::filesystem::exists(kCommandFileName, ec)
                           ? "not openable for reading and writing (read-only?)"
                           : "file not found";
  return std::string("pxgconv: ") + kCommandFileName + ": " + reason;
}

void TrackValue(int16_t& lastWritten, int16_t value, CommandCode code) {
  if (lastWritten != value) {
    WriteCommandLine(newCopy, code);
    lastWritten = value;
  }
}

}  // namespace

bool FileExists(const Str255& name) { return !name.empty() && CanOpenReadWrite(name.view()); }

void OpenCommandFile() {
  if (!FileExists(Str255(kCommandFileName))) {
    status = CodeMissingFile;
    return;
  }
  if (FileExists(Str255(kBackupFileName))) {
    Assign(oldCopy, kBackupFileName);
    Erase(oldCopy);
  }
  Assign(oldCopy, kCommandFileName);
  Rename(oldCopy, kBackupFileName);
  Assign(oldCopy, kBackupFileName);
  Reset(oldCopy);
  Assign(newCopy, kCommandFileName);
  Rewrite(newCopy);
  CopyPermissions(oldCopy, newCopy);
  status = CodeReady;
}

void CloseCommandFile() {
  Close(oldCopy);
  // The new copy must be complete on disk before the old one goes, so that a crash at
  // any moment leaves the whole data in one of the two files.
  FlushToDisk(newCopy);
  Close(newCopy);
  SyncFolder(".");
  Erase(oldCopy);
}

void ConvertTextArgument() {
  if (!IsTextCommand(status)) return;
  settings.textArg = textToHalfWidth ? ToHalfWidth(settings.textArg) : ToFullWidth(settings.textArg);
}

void ConversionRun() {
  lastWrittenLg = kTrackerStart;
  lastWrittenLy = kTrackerStart;
  lastWrittenCn = kTrackerStart;
  textToHalfWidth = HalfWidthRequested();
  OpenCommandFile();
  if (status == CodeMissingFile) {
    HaltWithMessage(kMissingFileExitCode, MissingFileMessage());
  }
  WriteHeaderLine(newCopy, KeywordOf(kHeaderKeyword), Str255());
  do {
    status = ReadCommandLine(oldCopy);
    ConvertTextArgument();
    TrackValue(lastWrittenLg, settings.lgValue, CodeLg);
    TrackValue(lastWrittenLy, settings.lyValue, CodeLy);
    TrackValue(lastWrittenCn, settings.cnValue, CodeCn);
    WriteCommandLine(newCopy, status);
  } while (status != CodeEndOfFile);
  CloseCommandFile();
  Halt(0);
}

void ResetConversionRun() {
  std::destroy_at(&oldCopy);
  std::construct_at(&oldCopy);
  std::destroy_at(&newCopy);
  std::construct_at(&newCopy);
  status = CodeReady;
  lastWrittenLg = kTrackerStart;
  lastWrittenLy = kTrackerStart;
  lastWrittenCn = kTrackerStart;
  textToHalfWidth = false;
  ResetSettingsStore();
  lineRead.Clear();
  parseLine = {};
}
