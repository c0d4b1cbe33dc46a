// Whole-process figures of the tool, each program started as a user would start it:
// fork, exec, wait, with standard input and output on files and no controlling terminal.
//
//   process_bench speed TOOL PIPELINE FILE NUMBERS SCRATCH [RUNS]
//     round by round: the tool on a copy of FILE with every core it may use, the tool
//     pinned to one core (where it converts line by line, as on a machine of one
//     processor), the floor of the disk (dd reading FILE, plus dd writing as many bytes
//     as the tool writes, with conv=fsync, as the tool makes its file durable),
//     `cat FILE > OUT` and the from_chars pipeline (pinned to the same core); the best
//     and the median of RUNS rounds, each program's peak memory, the targets, and
//     whether both ways of the tool wrote the same bytes.
//
//   process_bench same TOOL FILE SCRATCH [PARAMETER]
//     the tool on every core and on one core on FILE: the same bytes, or the same stop.
//
// The copy that each tool run consumes is made and synced before its clock starts.
// Exits non-zero only when a program fails or the two ways of the tool disagree; a missed
// target is printed as MISSED.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_files.h"

namespace {

using namespace bench;

constexpr const char* kCommandFile = "pxg_temp.txt";

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Spawned {
  double seconds = 0;     // fork to the end of wait
  double cpuSeconds = 0;  // user + system of the child
  long peakKilobytes = 0;  // the child's peak resident memory
  int status = 0;
  bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// The core that the one-core runs share; -1 leaves a run on every core.
int pinnedCpu = -1;

// Runs argv[0] in folder with stdin, stdout and stderr on the named files, on one core
// when pinned.
Spawned Spawn(const std::vector<std::string>& args, const std::string& folder,
              const std::string& in, const std::string& out, const std::string& err,
              bool pinned = true) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Spawned result;
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();  // no controlling terminal, as under a batch job
    if (pinned && pinnedCpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(pinnedCpu, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(125);
    }
    int fdIn = open(in.c_str(), O_RDONLY);
    int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fdIn < 0 || fdOut < 0 || fdErr < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(fdIn, 0);
    dup2(fdOut, 1);
    dup2(fdErr, 2);
    close(fdIn);
    close(fdOut);
    close(fdErr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  rusage usage;
  if (wait4(pid, &result.status, 0, &usage) != pid) Fail("wait4");
  result.seconds = Now() - start;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  result.peakKilobytes = usage.ru_maxrss;
  return result;
}

std::string FileStart(const std::string& path, size_t n) {
  std::string s(n, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  ssize_t got = read(fd, s.data(), n);
  close(fd);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

// How many bytes two files share from their start, read a piece at a time so that the
// benchmark itself stays small: a run forked from it starts with its memory.
off_t CommonStart(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  off_t common = 0;
  std::vector<char> pa(1 << 20), pb(1 << 20);
  while (fa >= 0 && fb >= 0) {
    ssize_t na = read(fa, pa.data(), pa.size()), nb = read(fb, pb.data(), pb.size());
    ssize_t n = std::min(na, nb), i = 0;
    while (i < n && pa[static_cast<size_t>(i)] == pb[static_cast<size_t>(i)]) ++i;
    common += i;
    if (i < n || na != nb || n <= 0) break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return common;
}

off_t FileSize(const std::string& path);

bool SameBytes(const std::string& a, const std::string& b) {
  const off_t size = FileSize(a);
  return size >= 0 && size == FileSize(b) && CommonStart(a, b) == size;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Scratch {
  std::string root, work, in, out, err;
  explicit Scratch(const std::string& r)
      : root(r), work(r + "/work"), in(r + "/stdin"), out(r + "/stdout"), err(r + "/stderr") {
    mkdir(work.c_str(), 0755);
    int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail(in);
    close(fd);
  }
};

// One run of the tool on a fresh copy; a failure ends the benchmark with its evidence.
Spawned RunTool(const std::string& tool, const std::string& file, const Scratch& s, bool pinned) {
  ResetFolder(s.work);
  CopyFile(file, s.work + "/" + kCommandFile);
  Spawned r = Spawn({tool}, s.work, s.in, s.out, s.err, pinned);
  std::vector<std::string> left = FolderEntries(s.work);
  bool onlyNewFile = left.size() == 1 && left[0] == kCommandFile;
  if (!r.Succeeded() || !onlyNewFile || FileStart(s.work + "/" + kCommandFile, 4) != "hd\r\n") {
    std::fprintf(stderr, "process_bench: %s failed (status %d, %zu files left, stderr in %s)\n",
                 tool.c_str(), r.status, left.size(), s.err.c_str());
    std::exit(1);
  }
  return r;
}

Spawned RunOther(const std::vector<std::string>& args, const std::string& out,
                 const Scratch& s) {
  unlink(out.c_str());  // no truncation of an earlier output inside the clock
  Spawned r = Spawn(args, s.root, s.in, out, s.err);
  if (!r.Succeeded()) {
    std::fprintf(stderr, "process_bench: %s failed (status %d)\n", args[0].c_str(), r.status);
    std::exit(1);
  }
  return r;
}

struct Series {
  std::vector<Spawned> runs;
  long PeakKilobytes() const {
    long peak = 0;
    for (const Spawned& r : runs) peak = std::max(peak, r.peakKilobytes);
    return peak;
  }
  double Best() const {
    double b = runs[0].seconds;
    for (const Spawned& r : runs) b = std::min(b, r.seconds);
    return b;
  }
  double Median() const {
    std::vector<double> t;
    for (const Spawned& r : runs) t.push_back(r.seconds);
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
  double Mean() const {
    double sum = 0;
    for (const Spawned& r : runs) sum += r.seconds;
    return sum / static_cast<double>(runs.size());
  }
  double BestCpu() const {
    double b = runs[0].cpuSeconds;
    for (const Spawned& r : runs) b = std::min(b, r.cpuSeconds);
    return b;
  }
};

void Target(const char* what, double value, const char* unit, bool met) {
  std::printf("  %-34s %10.2f %-3s %s\n", what, value, unit, met ? "met" : "MISSED");
}

// The two dd runs of one round as one figure: reading the input, then writing the tool's
// output size durably.
Spawned Floor(const std::string& file, off_t outBytes, const std::string& out, const Scratch& s) {
  const off_t blocks = (outBytes + (128 << 10) - 1) / (128 << 10);
  Spawned read = RunOther({"/bin/dd", "if=" + file, "of=/dev/null", "bs=128K", "status=none"}, s.root + "/dd.stdout", s);
  Spawned write = RunOther({"/bin/dd", "if=/dev/zero", "of=" + out, "bs=128K", "count=" + std::to_string(blocks),
                            "conv=fsync", "status=none"},
                           s.root + "/dd.stdout", s);
  unlink(out.c_str());
  read.seconds += write.seconds;
  read.cpuSeconds += write.cpuSeconds;
  return read;
}

int Speed(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: process_bench speed TOOL PIPELINE FILE NUMBERS SCRATCH [RUNS]\n");
    return 2;
  }
  std::string tool = argv[2], pipeline = argv[3], file = argv[4];
  double numbers = std::strtod(argv[5], nullptr);
  Scratch s(argv[6]);
  int rounds = argc > 7 ? std::atoi(argv[7]) : 3;
  double mb = static_cast<double>(FileSize(file)) / 1e6;
  std::string catOut = s.root + "/cat.out", pipeOut = s.root + "/pipeline.out", ddOut = s.root + "/dd.out";
  const std::string result = s.work + "/" + kCommandFile;

  pinnedCpu = sched_getcpu();
  std::printf("one-core runs pinned to cpu %d; the tool's own run on every core it may use\n", pinnedCpu);
  // The output of the one-core way first, kept to hold the other's against.
  RunTool(tool, file, s, true);
  const off_t toolOut = FileSize(result);
  const std::string oneCoreOutput = s.root + "/one-core.out";
  if (rename(result.c_str(), oneCoreOutput.c_str()) != 0) Fail(oneCoreOutput);

  Series toolRuns, singleRuns, floorRuns, catRuns, pipeRuns;
  bool same = true;
  for (int i = 0; i < rounds; ++i) {
    toolRuns.runs.push_back(RunTool(tool, file, s, false));
    same = same && SameBytes(result, oneCoreOutput);
    singleRuns.runs.push_back(RunTool(tool, file, s, true));
    floorRuns.runs.push_back(Floor(file, toolOut, ddOut, s));
    catRuns.runs.push_back(RunOther({"/bin/cat", file}, catOut, s));
    pipeRuns.runs.push_back(RunOther({pipeline, file, pipeOut}, pipeOut, s));
  }

  std::printf("\nInput: %.1f MB, %.0f numbers; tool output %.1f MB; %d rounds side by side\n",
              mb, numbers, static_cast<double>(toolOut) / 1e6, rounds);
  std::printf("%-24s %9s %9s %9s %9s %11s %7s %9s\n", "program", "best s", "median s", "cpu s",
              "MB/s", "Mnumbers/s", "x floor", "peak MB");
  auto row = [&](const char* name, const Series& r, bool memory) {
    std::printf("%-24s %9.3f %9.3f %9.3f %9.1f %11.2f %7.2f", name, r.Best(), r.Median(), r.BestCpu(),
                mb / r.Best(), numbers / r.Best() / 1e6, r.Best() / floorRuns.Best());
    if (memory) std::printf(" %9.1f", static_cast<double>(r.PeakKilobytes()) / 1024);
    std::printf("\n");
  };
  row("pxgconv", toolRuns, true);
  row("pxgconv on one core", singleRuns, true);
  row("floor: dd in + dd out", floorRuns, false);
  row("cat FILE > OUT", catRuns, false);
  row("from_chars pipeline", pipeRuns, true);
  std::printf("(the floor: dd reading the input, plus dd writing the tool's output size with\n"
              " conv=fsync; GNU cat copies in the kernel with copy_file_range where it can.)\n");

  const double overFloor = toolRuns.Best() / floorRuns.Best();
  const double overPipeline = pipeRuns.Best() / singleRuns.Best();
  const double rate = numbers / singleRuns.Best();
  std::printf("\nTargets (best of %d, ratios of runs in the same rounds):\n", rounds);
  Target("pxgconv time / floor, <= 1.5", overFloor, "x", overFloor <= 1.5);
  Target("pipeline / one-core time, >= 3", overPipeline, "x", overPipeline >= 3);
  Target("one core: numbers per second, >= 10", rate / 1e6, "M", rate >= 10e6);
  std::printf("  (medians: %.2f x the floor, %.2f x faster than the pipeline on one core)\n",
              toolRuns.Median() / floorRuns.Median(), pipeRuns.Median() / singleRuns.Median());
  std::printf("  every core and one core wrote the same bytes: %s\n", same ? "yes" : "NO");
  unlink(oneCoreOutput.c_str());
  return same ? 0 : 1;
}

// The tool on every core beside the tool on one core on the same file: a completed run
// must write the same bytes; a stopped one the same exit code and report, and the folder
// given back as it was (the original under its name, no old copy left). Prints both peak
// memories.
int Same(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: process_bench same TOOL FILE SCRATCH [PARAMETER]\n");
    return 2;
  }
  const std::string tool = argv[2], file = argv[3];
  Scratch s(argv[4]);
  std::vector<std::string> args = {tool};
  if (argc > 5) args.push_back(argv[5]);
  pinnedCpu = sched_getcpu();
  const std::string result = s.work + "/" + kCommandFile, backup = s.work + "/pxg_temp.$$$";
  struct Way {
    Spawned run;
    std::string report, newCopy;
  } ways[2];
  for (int pinned = 1; pinned >= 0; --pinned) {
    Way& w = ways[pinned];
    ResetFolder(s.work);
    CopyFile(file, result);
    unlink(s.err.c_str());
    w.run = Spawn(args, s.work, s.in, s.out, s.err, pinned == 1);
    w.report = ReadWhole(s.err);
    if (!w.run.Succeeded() && (!SameBytes(result, file) || access(backup.c_str(), F_OK) == 0)) {
      std::printf("  MISSED: the folder was not given back after exit status %d\n", w.run.status);
      return 1;
    }
    w.newCopy = s.root + (pinned ? "/one-core.out" : "/every-core.out");
    if (rename(result.c_str(), w.newCopy.c_str()) != 0) Fail(w.newCopy);
  }
  const Way& one = ways[1];
  const Way& every = ways[0];
  const bool completed = one.run.Succeeded();
  const bool same = one.run.status == every.run.status && one.report == every.report &&
                    (!completed || SameBytes(one.newCopy, every.newCopy));
  std::printf("  %-44s exit %d, %s; peak MB %.1f on every core, %.1f on one\n",
              (file.substr(file.find_last_of('/') + 1) + (argc > 5 ? std::string(" ") + argv[5] : "")).c_str(),
              WIFEXITED(one.run.status) ? WEXITSTATUS(one.run.status) : -1,
              !same ? "DIFFERENT" : completed ? "the same bytes" : "the same stop, the folder given back",
              static_cast<double>(every.run.peakKilobytes) / 1024, static_cast<double>(one.run.peakKilobytes) / 1024);
  unlink(one.newCopy.c_str());
  unlink(every.newCopy.c_str());
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "speed") == 0) return Speed(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "same") == 0) return Same(argc, argv);
  std::fprintf(stderr, "usage: process_bench speed|same ...\n");
  return 2;
}
