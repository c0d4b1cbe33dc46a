// The console's speed: bytes per second through Output on the headless host beside a
// libvterm screen fed the same text, and the cost of one typed key in the line editor.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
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
      if (name.find("TypedKey") != std::string::npos) slowestKey_ = std::max(slowestKey_, value("per_key"));
    }
  }
  void PrintTargets() const {
    std::printf("%s Output %.1f MB/s, libvterm %.1f MB/s (target: at least as fast)\n",
                console_ >= vterm_ ? "met" : "MISSED", console_ / 1e6, vterm_ / 1e6);
    std::printf("%s slowest typed key %.2f us (target: under 2 us)\n", slowestKey_ < 2e-6 ? "met" : "MISSED",
                slowestKey_ * 1e6);
  }

 private:
  double console_ = 0, vterm_ = 0, slowestKey_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTargets();
  benchmark::Shutdown();
}
