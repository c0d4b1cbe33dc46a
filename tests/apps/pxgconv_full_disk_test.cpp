// A real full disk: pxgconv on a tmpfs with each free size of a band, on every core and
// on one. Both stop with the same report at the same place, and both give the folder
// back as they found it; with room enough both convert. Needs the right to mount.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/apps/tmux_session.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kPxgconv = std::string(PXG_BINARY_DIR) + "/pxgconv";
constexpr size_t kPage = 4096;

class FullDiskTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    mount = Path("disk");
    int status = -1;
    RunShell("mkdir " + mount + " && mount -t tmpfs -o size=64k tmpfs " + mount + " 2>/dev/null && umount " + mount,
             &status);
    if (status != 0) GTEST_SKIP() << "no right to mount a tmpfs here";
  }

  struct Stop {
    int status = -1;
    std::string errors;
    std::string folder;  // what the folder holds after the run, and whether the file is the original
    friend bool operator==(const Stop&, const Stop&) = default;
  };

  // One run on a fresh tmpfs of the input's pages and `free` bytes more.
  Stop RunWithFree(size_t inputSize, size_t free, const std::string& runner) {
    const size_t size = (inputSize + kPage - 1) / kPage * kPage + free;
    Stop stop;
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs " + mount +
                               " && cp " + Path("input") + " " + mount + "/pxg_temp.txt && cd " + mount + " && " +
                               runner + kPxgconv + " 2>" + Path("errors") + "; echo $?; ls -A; cmp -s pxg_temp.txt " +
                               Path("input") + " && echo original; cd / && umount " + mount;
    stop.folder = RunShell("sh -c '" + script + "'");
    const size_t end = stop.folder.find('\n');
    stop.status = std::stoi(stop.folder.substr(0, end));
    stop.folder.erase(0, end + 1);
    std::ifstream in(Path("errors"));
    stop.errors.assign(std::istreambuf_iterator<char>(in), {});
    return stop;
  }

  std::string mount;
};

TEST_F(FullDiskTest, EveryCoreAndOneCoreStopAlikeAndGiveTheFolderBack) {
  std::string input;
  while (input.size() < (1u << 20) + 20000) input += "12345.678 23456.789 34567.891 45678.91\r\n";
  { std::ofstream(Path("input"), std::ios::binary) << input; }
  const size_t output = 4 + 3 * 5 + input.size() / 40 * 73;  // hd, the tracker lines, the data lines
  std::vector<size_t> frees;
  for (size_t free = 0; free <= 160 * 1024; free += kPage) frees.push_back(free);  // through the first buffers
  for (size_t free = output / kPage * kPage - 96 * 1024; free <= output + 2 * kPage; free += kPage)
    frees.push_back(free);  // about the end, where the last flush fails
  int stopped = 0;
  for (size_t free : frees) {
    SCOPED_TRACE(free);
    const Stop cores = RunWithFree(input.size(), free, "");
    const Stop one = RunWithFree(input.size(), free, "taskset -c 0 ");
    EXPECT_EQ(cores, one);
    if (cores.status == 0) {
      EXPECT_EQ(cores.folder, "pxg_temp.txt\n");
      continue;
    }
    ++stopped;
    EXPECT_EQ(cores.status, 101) << cores.errors;
    EXPECT_EQ(cores.errors.rfind("Runtime error 101 at 0001:00", 0), 0u) << cores.errors;
    EXPECT_NE(cores.errors.find("pxgconv: pxg_temp.txt: No space left on device; nothing changed\n"), std::string::npos)
        << cores.errors;
    EXPECT_EQ(cores.folder, "pxg_temp.txt\noriginal\n");
  }
  EXPECT_GT(stopped, 40);
  EXPECT_LT(static_cast<size_t>(stopped), frees.size());  // the largest rooms converted
}

}  // namespace
