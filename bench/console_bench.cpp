// The console's speed: bytes per second through Output on the headless host beside a
// libvterm screen fed the same text, typed lines read by the line editor beside libvterm
// fed their echo, and the cost of one typed key in the line editor.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "hosts/headless_host.h"

namespace {

constexpr size_t kOutputBytes = 10 * 1000 * 1000;

// 79 characters and CR LF per line: every line end scrolls a full-screen window.
const std::string& Lines() {
  static const std::string text = [] {
    std::string out;
    for (int n = 0; out.size() + 81 <= kOutputBytes; ++n) {
      std::string line = "line " + std::to_string(n) + " ";
      while (line.size() < 79) line += static_cast<char>('a' + line.size() % 26);
      out += line + "\r\n";
    }
    return out;
  }();
  return text;
}

HeadlessHost host;

void StartConsole() {
  host.Start(MachineConfig{});
  DetectMachine();
  exitProc = nullptr;
  ConsoleStart();
}

void BM_OutputThroughTheConsole(benchmark::State& state) {
  const std::string& text = Lines();
  StartConsole();
  for (auto _ : state) {
    // One write statement per line, as a program's WriteLn.
    for (size_t at = 0; at < text.size(); at += 81) WriteText(StandardOutput(), std::string_view(text).substr(at, 81));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  host.Close();
}
BENCHMARK(BM_OutputThroughTheConsole)->Unit(benchmark::kMillisecond);

void BM_OutputThroughLibvterm(benchmark::State& state) {
  const std::string& text = Lines();
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += 81) vterm_input_write(vt, text.data() + at, 81);
  }
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
  benchmark::DoNotOptimize(cell.chars[0]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  vterm_free(vt);
}
BENCHMARK(BM_OutputThroughLibvterm)->Unit(benchmark::kMillisecond);

// Lines of 76 characters typed as a console program's standard input brings them: each
// byte a key through the machine's keyboard, each line read by the line editor, which
// echoes it and ends it with CR LF.
constexpr int kTypedLines = 26000;
constexpr size_t kTypedLineLength = 76;

std::string TypedLine(int n) {
  std::string line = "typed " + std::to_string(n) + " ";
  while (line.size() < kTypedLineLength) line += static_cast<char>('a' + line.size() % 26);
  return line;
}

void BM_TypedLinesThroughTheEditor(benchmark::State& state) {
  char path[] = "/tmp/pxg-typed-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return state.SkipWithError("no scratch file");
  ::unlink(path);
  std::string typed;
  for (int n = 0; n < kTypedLines; ++n) typed += TypedLine(n) + "\n";
  if (::write(fd, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return state.SkipWithError("short write");
  for (auto _ : state) {
    state.PauseTiming();
    ::lseek(fd, 0, SEEK_SET);
    host.Start(MachineConfig{}, 2, fd);
    DetectMachine();
    exitProc = nullptr;
    ConsoleStart();
    state.ResumeTiming();
    for (int n = 0; n < kTypedLines; ++n) EditLine(Str255(), 1);
    state.PauseTiming();
    host.Close();
    state.ResumeTiming();
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * typed.size()));
}
BENCHMARK(BM_TypedLinesThroughTheEditor)->Unit(benchmark::kMillisecond);

void BM_TypedLinesThroughLibvterm(benchmark::State& state) {
  std::vector<std::string> echo;
  for (int n = 0; n < kTypedLines; ++n) echo.push_back(TypedLine(n) + "\r\n");
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  size_t bytes = 0;
  for (const std::string& line : echo) bytes += line.size();
  for (auto _ : state)
    for (const std::string& line : echo) vterm_input_write(vt, line.data(), line.size());
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
  benchmark::DoNotOptimize(cell.chars[0]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  vterm_free(vt);
}
BENCHMARK(BM_TypedLinesThroughLibvterm)->Unit(benchmark::kMillisecond);

// A 200-byte line with the cursor at its end (0) or in its middle (1); each round types a
// letter and takes it back with BS, so the line keeps its length.
void BM_TypedKey(benchmark::State& state) {
  constexpr int kPairs = 1000;
  const int16_t startPos = state.range(0) == 0 ? 201 : 101;
  const Str255 initial(std::string(200, 'a'));
  StartConsole();
  Machine& m = *host.machine();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kPairs; ++i) {
      m.PushKey('x');
      m.PushKey('\b');
    }
    m.PushKey('\r');
    ClearWindow();
    state.ResumeTiming();
    EditLine(initial, startPos);
  }
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kPairs,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  host.Close();
}
BENCHMARK(BM_TypedKey)->Arg(0)->Arg(1)->ArgNames({"middle"})->Unit(benchmark::kMicrosecond);

// The console's figures as they are printed, kept to check the targets at the end.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      auto value = [&](const char* counter) {
        auto found = run.counters.find(counter);
        return found == run.counters.end() ? 0.0 : found->second.value;
      };
      if (name.find("OutputThroughTheConsole") != std::string::npos) console_ = value("bytes_per_second");
      if (name.find("OutputThroughLibvterm") != std::string::npos) vterm_ = value("bytes_per_second");
      if (name.find("TypedLinesThroughTheEditor") != std::string::npos) editorLines_ = run.GetAdjustedRealTime();
      if (name.find("TypedLinesThroughLibvterm") != std::string::npos) vtermLines_ = run.GetAdjustedRealTime();
      if (name.find("TypedKey") != std::string::npos) slowestKey_ = std::max(slowestKey_, value("per_key"));
    }
  }
  void PrintTargets() const {
    std::printf("%s Output %.1f MB/s, libvterm %.1f MB/s (target: at least as fast)\n",
                console_ >= vterm_ ? "met" : "MISSED", console_ / 1e6, vterm_ / 1e6);
    if (vtermLines_ > 0)
      std::printf("%s typed lines %.0f ms, libvterm %.0f ms: %.2f times (target: at most 2)\n",
                  editorLines_ <= 2 * vtermLines_ ? "met" : "MISSED", editorLines_, vtermLines_,
                  editorLines_ / vtermLines_);
    std::printf("%s slowest typed key %.2f us (target: under 2 us)\n", slowestKey_ < 2e-6 ? "met" : "MISSED",
                slowestKey_ * 1e6);
  }

 private:
  double console_ = 0, vterm_ = 0, slowestKey_ = 0;
  double editorLines_ = 0, vtermLines_ = 0;  // ms, as the runs report them
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTargets();
  benchmark::Shutdown();
}
