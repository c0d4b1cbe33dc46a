// The whole run on any bytes as "pxg_temp.txt", in a folder of its own, to full width or
// (by a bit of the input's hash) to half width. Afterwards the folder must hold:
//   - after a completed run (exit 0): only the new "pxg_temp.txt", starting with the
//     header line, every line ended by CR LF;
//   - after the one stop that input can cause, the "hcd" overflow (exit 207): the file
//     given back, exactly the bytes given, and nothing else;
//   - after a refusal of LF line ends or of UTF-8 text (exit 2): the file untouched and
//     nothing else.
// The folder's parent must hold nothing else, and no other exit code may occur.
// The same bytes are then converted again in blocks small enough that their edges fall
// anywhere, on worker threads and one after another on the run's thread: the same exit
// code, the same new copy after a completed run, and after a stop the same bytes written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/block_conversion.h"
#include "converter/conversion_run.h"
#include "converter/text_encoding.h"
#include "platform/runtime/file_checks.h"
#include "platform/runtime/file_ops.h"
#include "fuzz/fuzz_support.h"
#include "platform/runtime/program.h"

namespace {

std::string work;

void Run() {
  SetReportWriter(fuzz::DiscardReport);
  ResetConversionRun();
  ConversionRun();
}

bool LinesEndWithCrLf(const std::string& file) {
  if (file.size() < 2 || file.compare(file.size() - 2, 2, "\r\n") != 0) return false;
  for (size_t i = file.find('\r'); i != std::string::npos; i = file.find('\r', i + 1)) {
    if (i + 1 >= file.size() || file[i + 1] != '\n') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  work = fuzz::ScratchFolder() + "/work";
  fuzz::Check(mkdir(work.c_str(), 0755) == 0 || errno == EEXIST, "cannot make the work folder");
  fuzz::Check(chdir(work.c_str()) == 0, "cannot enter the work folder");
  return 0;
}

// Converts bytes in the emptied work folder with the given limits; the exit code.
int ConvertWith(const std::string& bytes, const BlockLimits& limits, bool halfWidth) {
  fuzz::EmptyFolder(work);
  fuzz::WriteWholeFile(work + "/" + kCommandFileName, bytes);
  blockLimits = limits;
  return fuzz::RunQuietly(Run, halfWidth);
}

// Every byte a run hands to the disk for its files, in order.
std::string handedOut;
ssize_t RecordingWrite(int fd, const void* bytes, size_t count) {
  const ssize_t written = kSystemFileOps.write(fd, bytes, count);
  if (fd > 2 && written > 0) handedOut.append(static_cast<const char*>(bytes), static_cast<size_t>(written));
  return written;
}

// The run with the limits, and what it wrote on the way.
int ConvertRecorded(const std::string& bytes, const BlockLimits& limits, bool halfWidth, std::string& written) {
  handedOut.clear();
  fileOps.write = RecordingWrite;
  const int code = ConvertWith(bytes, limits, halfWidth);
  fileOps = kSystemFileOps;
  written = handedOut;
  return code;
}

void CheckSameInBlocks(const std::string& bytes, uint64_t hash, bool halfWidth, int code,
                       const std::string& lineByLine) {
  const BlockLimits onCores{0, 16 + hash % 512, 1 + (hash >> 12) % 9, 2, 3};
  const BlockLimits oneByOne{UINT64_MAX, onCores.blockBytes, onCores.blockLines, 0, 0};
  std::string coresWrote, oneWrote;
  fuzz::Check(ConvertRecorded(bytes, onCores, halfWidth, coresWrote) == code, "on cores the run ended with another code");
  fuzz::Check(ConvertRecorded(bytes, oneByOne, halfWidth, oneWrote) == code, "one by one the run ended with another code");
  fuzz::Check(coresWrote == oneWrote, "small blocks on cores and one by one wrote other bytes");
  if (code == 0) fuzz::Check(coresWrote == lineByLine, "in small blocks the new copy differs");
  if (code == 207) fuzz::Check(lineByLine.compare(0, coresWrote.size(), coresWrote) == 0,
                               "in small blocks the stopped run wrote another start");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const uint64_t hash = fuzz::Hash(data, size);
  const bool halfWidth = (hash & 1) != 0;
  const int code = ConvertWith(bytes, kBlockLimits, halfWidth);

  const std::vector<std::string> left = fuzz::FolderEntries(work);
  fuzz::Check(fuzz::FolderEntries(fuzz::ScratchFolder()) == std::vector<std::string>{"work"},
              "a file appeared beside the work folder");
  const std::string newCopy = work + "/" + kCommandFileName;
  const bool lineFeedsOnly = bytes.find('\n') != std::string::npos && bytes.find('\r') == std::string::npos;
  const bool utf8 = LooksLikeUtf8Text(std::string_view(bytes).substr(0, kLookedAtBytes), bytes.size() <= kLookedAtBytes);
  fuzz::Check((code == 2) == (lineFeedsOnly || utf8), "LF line ends or UTF-8 refused wrongly, or not at all");
  if (code == 2) {
    fuzz::Check(left == std::vector<std::string>{kCommandFileName}, "a refused run left other files");
    fuzz::Check(fuzz::ReadWholeFile(newCopy) == bytes, "a refused run changed the file");
  } else if (code == 0) {
    fuzz::Check(left == std::vector<std::string>{kCommandFileName}, "a completed run left other files");
    const std::string written = fuzz::ReadWholeFile(newCopy);
    fuzz::Check(written.compare(0, 4, "hd\r\n") == 0, "new copy without its header line");
    fuzz::Check(LinesEndWithCrLf(written), "new copy with a line not ended by CR LF");
  } else {
    fuzz::Check(code == 207, "the run ended with an unexpected code");
    fuzz::Check(left == std::vector<std::string>{kCommandFileName}, "the stopped run left other files");
    fuzz::Check(fuzz::ReadWholeFile(newCopy) == bytes, "the stopped run did not give the file back");
  }
  if (code == 0) CheckSameInBlocks(bytes, hash, halfWidth, code, fuzz::ReadWholeFile(newCopy));
  if (code == 207) {  // what the line-by-line run wrote before it stopped
    std::string written;
    ConvertRecorded(bytes, kBlockLimits, halfWidth, written);
    CheckSameInBlocks(bytes, hash, halfWidth, code, written);
  }
  return 0;
}
