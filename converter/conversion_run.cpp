#include "converter/conversion_run.h"

#include <memory>
#include <string>

#include "converter/block_conversion.h"
#include "converter/command_check.h"
#include "converter/command_reader.h"
#include "converter/line_writer.h"
#include "converter/settings_store.h"
#include "converter/text_encoding.h"
#include "converter/width_conversion.h"
#include "platform/runtime/file_checks.h"
#include "platform/runtime/folder_lock.h"
#include "platform/runtime/program.h"

TextFile oldCopy;
TextFile newCopy;
FileProbe commandFile;
CommandCode status = CodeReady;
int16_t lastWrittenLg = kTrackerStart;
int16_t lastWrittenLy = kTrackerStart;
int16_t lastWrittenCn = kTrackerStart;
bool textToHalfWidth = false;
RunOptions runOptions;

namespace {

constexpr int kRefusedExitCode = 2;  // DOS's "file not found", for whatever the run does not take

// One run at a time in the folder, from the first look at the command file until the
// old copy is gone.
FolderLock folderLock;

// From the rename until the new file is complete, the original is only the old copy: a
// stop then puts it back under its name.
bool newCopyIncomplete = false;
ExitProcedure exitBeforeRun = nullptr;

// In the exit chain: after a stop in the middle, the folder as the run found it.
void GiveFolderBack() {
  exitProc = exitBeforeRun;
  // A dry run that stopped shows what was converted before the stop.
  if (runOptions.mode == RunMode::DryRun) FlushQuietly(newCopy);
  if (!newCopyIncomplete) return;
  newCopyIncomplete = false;
  Abandon(oldCopy);
  Abandon(newCopy);
  std::string& line = EndMessage();
  if (line.empty()) line = std::string("pxgconv: ") + kCommandFileName + ": stopped";
  line += PutBack(kBackupFileName, kCommandFileName) ? "; nothing changed"
                                                     : "; the original data is in pxg_temp.$$$";
}

// Why the command file found cannot be used.
const char* UnusableReason(const FileProbe& probe) {
  switch (probe.kind) {
    case FileKind::Missing: return "file not found";
    case FileKind::Regular: return "not openable for reading and writing (read-only?)";
    case FileKind::Folder: return "a folder, not a regular file";
    case FileKind::Fifo: return "a FIFO, not a regular file";
    case FileKind::CharacterDevice: return "a character device, not a regular file";
    case FileKind::BlockDevice: return "a block device, not a regular file";
    case FileKind::Socket: return "a socket, not a regular file";
    case FileKind::Other: break;
  }
  return "not a regular file";
}

// Ends the run, with nothing changed, and one line for standard error.
[[noreturn]] void Refuse(const char* name, const char* reason) {
  UnlockFolder(folderLock);
  HaltWithMessage(kRefusedExitCode, std::string("pxgconv: ") + name + ": " + reason);
}
[[noreturn]] void Refuse(const char* reason) { Refuse(kCommandFileName, reason); }

// An old copy that is still there is what a killed run leaves (or one whose old copy
// could not be deleted): it may be the only whole copy of the data, so it is never
// deleted for the user.
[[noreturn]] void RefuseLeftoverBackup() {
  Refuse(kBackupFileName,
         "may hold the data of an earlier run; move it back with mv 'pxg_temp.$$$' pxg_temp.txt, or delete it");
}

// Said before anything changes: what the run would otherwise destroy.
void RefuseWhatWouldBeLost() {
  if (NameTaken(kBackupFileName)) RefuseLeftoverBackup();
  std::string start;
  const LineEnds ends = FindLineEnds(kCommandFileName, &start);
  const bool utf8 = !runOptions.anyEncoding && LooksLikeUtf8Text(start, start.size() < kLookedAtBytes);
  // Read as DOS lines, a file of LF ends is one line cut to 255 bytes.
  if (ends == LineEnds::LineFeedOnly && utf8)
    Refuse("UTF-8 text with LF line ends, not Shift-JIS with CR LF; convert it first with "
           "iconv -f UTF-8 -t CP932 pxg_temp.txt | sed 's/$/\\r/' > pxg_temp.new && mv pxg_temp.new pxg_temp.txt");
  if (ends == LineEnds::LineFeedOnly)
    Refuse("LF line ends only, CR LF needed; convert it with sed -i 's/$/\\r/' pxg_temp.txt");
  if (utf8) Refuse("UTF-8 text, not Shift-JIS; convert it first with iconv -f UTF-8 -t CP932");
}

// A dry run reads the command file where it is and writes to standard output.
void OpenForDryRun() {
  Assign(oldCopy, kCommandFileName);
  Reset(oldCopy);
  Assign(newCopy, "standard output");
  Opened(newCopy, 1, FileMode::Output);
}

}  // namespace

bool FileExists(const Str255& name) { return !name.empty() && CanOpenReadWrite(name.view()); }

bool IsCommandFile(const FileProbe& probe) { return probe.kind == FileKind::Regular && probe.readWrite; }

void OpenCommandFile() {
  // Looked at through a handle that opens nothing, so that no FIFO holds the run up and no
  // device is opened; only the regular file looked at is then opened to try its access.
  commandFile = ProbeFile(kCommandFileName);
  if (!IsCommandFile(commandFile)) {
    // With no command file, a leftover old copy is most likely where its data went.
    if (commandFile.kind == FileKind::Missing && NameTaken(kBackupFileName)) RefuseLeftoverBackup();
    status = CodeMissingFile;
    return;
  }
  RefuseWhatWouldBeLost();
  status = CodeReady;
  if (runOptions.mode != RunMode::Convert) {
    if (runOptions.mode == RunMode::DryRun) OpenForDryRun();
    return;
  }
  Assign(oldCopy, kCommandFileName);
  Rename(oldCopy, kBackupFileName);
  newCopyIncomplete = true;
  Assign(oldCopy, kBackupFileName);
  Reset(oldCopy);
  Assign(newCopy, kCommandFileName);
  Rewrite(newCopy);
  CopyOwnerAndPermissions(oldCopy, newCopy);
}

void CloseCommandFile() {
  Close(oldCopy);
  // The new copy must be complete on disk before the old one goes, so that a crash at
  // any moment leaves the whole data in one of the two files.
  FlushToDisk(newCopy);
  Close(newCopy);
  if (runOptions.mode == RunMode::DryRun) return;
  SyncFolder(".");
  newCopyIncomplete = false;
  if (!runOptions.keepOriginal) {
    Erase(oldCopy);
    return;
  }
  RenameReplacing(oldCopy, kKeptOriginalName);
  SyncFolder(".");
}

void ConvertTextArgument(CommandCode code, SettingsStore& store) {
  if (!IsTextCommand(code)) return;
  store.textArg = textToHalfWidth ? ToHalfWidth(store.textArg) : ToFullWidth(store.textArg);
}

void ConversionRun() {
  lastWrittenLg = kTrackerStart;
  lastWrittenLy = kTrackerStart;
  lastWrittenCn = kTrackerStart;
  textToHalfWidth = HalfWidthRequested();
  exitBeforeRun = exitProc;
  exitProc = GiveFolderBack;
  if (!LockFolder(folderLock, ".")) Refuse("another conversion is running in this folder");
  OpenCommandFile();
  if (status == CodeMissingFile) Refuse(UnusableReason(commandFile));
  if (runOptions.mode == RunMode::Check) {
    const size_t findings = CheckCommandFile(kCommandFileName);
    UnlockFolder(folderLock);
    Halt(findings == 0 ? 0 : 1);
  }
  WriteHeaderLine(newCopy, KeywordOf(kHeaderKeyword), Str255());
  ConvertLines(oldCopy, newCopy);
  status = CodeEndOfFile;
  CloseCommandFile();
  UnlockFolder(folderLock);
  Halt(0);
}

void ResetConversionRun() {
  std::destroy_at(&oldCopy);
  std::construct_at(&oldCopy);
  std::destroy_at(&newCopy);
  std::construct_at(&newCopy);
  UnlockFolder(folderLock);
  commandFile = FileProbe();
  status = CodeReady;
  lastWrittenLg = kTrackerStart;
  lastWrittenLy = kTrackerStart;
  lastWrittenCn = kTrackerStart;
  textToHalfWidth = false;
  runOptions = RunOptions();
  newCopyIncomplete = false;
  blockLimits = kBlockLimits;
  ResetSettingsStore();
  lineRead.Clear();
}
