// The asciicast v2 writer: the header before any event, JSON's escapes, and a UTF-8
// character cut between two writes kept whole in one event.
#include <gtest/gtest.h>

#include "platform/host/session_recording.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

class HostRecording : public ScratchFolderTest {};

TEST_F(HostRecording, EventsAsJsonTextWithCharactersWhole) {
  SessionRecording r;
  ASSERT_EQ(r.Open(Path("r.cast")), 0);
  r.Output(1, "before the header: dropped");
  r.Begin(90, 28);
  r.Begin(10, 10);  // once
  r.Output(1500000, "say \"a\\b\"\r\n\x1b[7m\x7f");
  r.Output(2000001, "\xE6\x97");  // the start of 日 only: nothing yet
  r.Output(3000000, "\xA5\t");
  r.Output(4000000, "");
  EXPECT_EQ(r.Close(), 0);
  EXPECT_EQ(ReadFile(Path("r.cast")),
            "{\"version\": 2, \"width\": 90, \"height\": 28}\n"
            "[1.500000, \"o\", \"say \\\"a\\\\b\\\"\\u000d\\u000a\\u001b[7m\\u007f\"]\n"
            "[3.000000, \"o\", \"\xE6\x97\xA5\\u0009\"]\n");
}

TEST_F(HostRecording, TheFirstFailedWriteIsKept) {
  SessionRecording r;
  ASSERT_EQ(r.Open("/dev/full"), 0);
  r.Begin(80, 25);
  r.Output(0, "x");
  EXPECT_EQ(r.Close(), ENOSPC);
  EXPECT_EQ(r.Open(Path("missing/r.cast")), ENOENT);
}

}  // namespace
