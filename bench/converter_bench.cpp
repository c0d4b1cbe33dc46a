// Micro-benchmarks of the converter's hot path: reading a number, writing a field, and a
// whole line read, parsed and written back, on inputs from the benchmark's generator.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/command_file_generator.h"
#include "converter/command_reader.h"
#include "converter/conversion_run.h"
#include "converter/keywords.h"
#include "converter/line_writer.h"
#include "converter/real48.h"
#include "converter/text_encoding.h"

namespace {

constexpr size_t kSamples = 4096;  // a power of two, so the index wraps with a mask
static_assert((kSamples & (kSamples - 1)) == 0);

std::vector<std::string> NumberTokens() {
  bench::Generator g{bench::Random{1}, {}, 0};
  std::vector<std::string> tokens;
  for (size_t i = 0; i < kSamples; ++i) {
    g.line.clear();
    g.Number();
    tokens.push_back(g.line);
  }
  return tokens;
}

struct Lines {
  std::vector<std::string> text;  // without CR LF
  uint64_t numbers = 0;
  uint64_t bytes = 0;
};

// Lines of the generator's mix, or data lines only.
Lines GeneratedLines(bool dataOnly) {
  bench::Generator g{bench::Random{2}, {}, 0};
  Lines lines;
  while (lines.text.size() < kSamples) {
    g.line.clear();
    uint64_t before = g.numbers;
    if (dataOnly) {
      g.Numbers(4);
      g.line += "\r\n";
    } else {
      g.Line();
    }
    lines.numbers += g.numbers - before;
    lines.bytes += g.line.size();
    lines.text.push_back(g.line.substr(0, g.line.size() - 2));
  }
  return lines;
}

void BM_ParseReal48(benchmark::State& state) {
  const std::vector<std::string> tokens = NumberTokens();
  uint64_t bytes = 0;
  for (const std::string& t : tokens) bytes += t.size();
  size_t i = 0;
  for (auto _ : state) {
    Real48 value;
    bool isNumber = ParseReal48(tokens[i], value);
    benchmark::DoNotOptimize(isNumber);
    benchmark::DoNotOptimize(value);
    i = (i + 1) & (kSamples - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes / kSamples));
}
BENCHMARK(BM_ParseReal48);

// The reader's own way: each token with the bytes that follow it on its line.
void BM_ParseReal48Prefix(benchmark::State& state) {
  std::vector<std::string> tokens = NumberTokens();
  uint64_t bytes = 0;
  for (std::string& t : tokens) {
    bytes += t.size();
    t += std::string(kReal48ReadAhead, ' ');
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = tokens[i];
    Real48 value;
    const char* stop = ParseReal48Prefix(t.data(), t.data() + t.size() - kReal48ReadAhead, value);
    benchmark::DoNotOptimize(stop);
    benchmark::DoNotOptimize(value);
    i = (i + 1) & (kSamples - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes / kSamples));
}
BENCHMARK(BM_ParseReal48Prefix);

// Many tokens in one buffer, each read where the last one stopped, as the reader does on
// a line. 64K of them in the generator's random order: the 4096 above repeat often
// enough that a branch predictor learns their sequence, which no file allows.
constexpr size_t kManySamples = size_t{1} << 16;

void BM_ParseReal48Prefix_Chained(benchmark::State& state) {
  bench::Generator g{bench::Random{3}, {}, 0};
  std::string text;
  for (size_t i = 0; i < kManySamples; ++i) {
    g.line.clear();
    g.Number();
    text += g.line;
    text += ' ';
  }
  const size_t bytes = text.size();
  text += std::string(kReal48ReadAhead, ' ');
  const char* const end = text.data() + bytes;
  uint64_t numbers = 0;
  for (auto _ : state) {
    for (const char* p = text.data(); p < end; ++p) {  // ++p: over the space
      Real48 value;
      p = ParseReal48Prefix(p, end, value);
      benchmark::DoNotOptimize(value);
    }
    numbers += kManySamples;
  }
  state.SetItemsProcessed(static_cast<int64_t>(numbers));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseReal48Prefix_Chained);

void BM_FormatRealField(benchmark::State& state) {
  std::vector<Real48> values;
  for (const std::string& t : NumberTokens()) {
    Real48 v;
    if (!ParseReal48(t, v)) v = Real48{};
    values.push_back(v);
  }
  size_t i = 0;
  char field[kRealFieldLength];
  for (auto _ : state) {
    FormatRealField(values[i], field);
    benchmark::DoNotOptimize(field);
    i = (i + 1) & (kSamples - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatRealField);

void BM_FormatRealField_Many(benchmark::State& state) {
  bench::Generator g{bench::Random{3}, {}, 0};
  std::vector<Real48> values;
  for (size_t i = 0; i < kManySamples; ++i) {
    g.line.clear();
    g.Number();
    Real48 v;
    if (!ParseReal48(g.line, v)) v = Real48{};
    values.push_back(v);
  }
  char field[kRealFieldLength];
  for (auto _ : state) {
    for (const Real48& v : values) {
      FormatRealField(v, field);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kManySamples));
}
BENCHMARK(BM_FormatRealField_Many);

// One line as the run treats it: recognised and parsed, its text converted, written
// into a buffer as it would go to the new copy.
void LineParseWrite(benchmark::State& state, bool dataOnly) {
  ResetConversionRun();
  const Lines lines = GeneratedLines(dataOnly);
  uint8_t out[kMaxCommandLineLength];
  size_t i = 0;
  for (auto _ : state) {
    status = ParseCommandText(lines.text[i]);
    ConvertTextArgument(status, settings);
    size_t n = FormatCommandLine(status, out);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (kSamples - 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * lines.bytes / kSamples));
  state.counters["numbers/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(lines.numbers) / kSamples,
      benchmark::Counter::kIsRate);
}

void BM_LineParseWrite_DataLines(benchmark::State& state) { LineParseWrite(state, true); }
void BM_LineParseWrite_Mixed(benchmark::State& state) { LineParseWrite(state, false); }
BENCHMARK(BM_LineParseWrite_DataLines);
BENCHMARK(BM_LineParseWrite_Mixed);

// The UTF-8 look over a whole command file of 8 MB: data lines only (ASCII), and the
// generator's mix and its text lines only in UTF-8, well-formed to the end and so read whole.
enum class FileKind { DataLines, Mixed, TextLines };

std::string GeneratedFile(FileKind kind) {
  bench::Generator g{bench::Random{3}, {}, 0};
  std::string file;
  while (file.size() < (8u << 20)) {
    g.line.clear();
    if (kind == FileKind::DataLines) {
      g.Numbers(4);
    } else if (kind == FileKind::TextLines) {
      g.TextCommand();
    } else {
      g.Line();
      g.line.resize(g.line.size() - 2);
    }
    file += g.line;
    file += "\r\n";
  }
  return file;
}

std::string InUtf8(const std::string& cp932) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  std::string out(cp932.size() * 3, '\0');
  char* src = const_cast<char*>(cp932.data());
  size_t srcLeft = cp932.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  // A piece the generator cuts (a lone lead byte at a line's end) is left out.
  while (srcLeft > 0 && iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) ++src, --srcLeft;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

void Utf8Look(benchmark::State& state, const std::string& file, bool expected) {
  if (LooksLikeUtf8Text(file) != expected) state.SkipWithError("the look gave another answer");
  for (auto _ : state) benchmark::DoNotOptimize(LooksLikeUtf8Text(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_LooksLikeUtf8Text_Ascii(benchmark::State& state) {
  Utf8Look(state, GeneratedFile(FileKind::DataLines), false);
}
void BM_LooksLikeUtf8Text_Utf8Mixed(benchmark::State& state) {
  Utf8Look(state, InUtf8(GeneratedFile(FileKind::Mixed)), true);
}
void BM_LooksLikeUtf8Text_Utf8TextLines(benchmark::State& state) {
  Utf8Look(state, InUtf8(GeneratedFile(FileKind::TextLines)), true);
}
BENCHMARK(BM_LooksLikeUtf8Text_Ascii);
BENCHMARK(BM_LooksLikeUtf8Text_Utf8Mixed);
BENCHMARK(BM_LooksLikeUtf8Text_Utf8TextLines);

}  // namespace

BENCHMARK_MAIN();
