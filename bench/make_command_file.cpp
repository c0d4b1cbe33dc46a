// Writes a command file of about BYTES bytes for the speed figures (lines as in
// command_file_generator.h, CR LF line ends); the same seed always gives the same file.
// Prints what it wrote (bytes, lines, numbers) as key=value lines.
//
//   make_command_file OUT BYTES [SEED [KIND]]
//     KIND plain (the default): the generator's lines;
//          edges: a third of the lines are those around which the line rules and the lg,
//            ly and cn repetition matter (lines over 255 bytes, a CR alone, lone LFs,
//            repeated and changing lg, ly and cn lines), so that blocks' edges fall on them;
//          ctrlz: edges with a Ctrl-Z in the middle, the rest after it left unread;
//          overflow: edges with an "hcd" number too large in the middle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/command_file_generator.h"

namespace {

const std::vector<std::string>& EdgeLines() {
  static const std::vector<std::string> lines = {
      "lg5\r\n", "lg5\r\n", "lgn3\r\n", "lga\r\n", "ly7\r\n", "lyf\r\n", "lyn\r\n", "cnc\r\n", "cn3\r\n",
      "\r\n", "   \r\n", "1\n2 3 4\r\n", "lg2\r", "\n\r\n", "ci 1 2 3 \r\n",
      std::string(300, '7') + "\r\n",
      "ch 1 2 3 4 \"" + std::string(280, '\xB6') + "\r\n",
      "  1 2 3 " + std::string(260, ' ') + "4\r\n",
      std::string(5000, 'x') + "\r\n",
  };
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT BYTES [SEED [plain|edges|ctrlz|overflow]]\n", argv[0]);
    return 2;
  }
  const uint64_t target = std::strtoull(argv[2], nullptr, 10);
  bench::Generator g{bench::Random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20240229u}, {}, 0};
  const std::string kind = argc > 4 ? argv[4] : "plain";
  const bool edges = kind != "plain";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::string chunk;
  uint64_t bytes = 0, lines = 0;
  bool middleDone = kind != "ctrlz" && kind != "overflow";
  while (bytes < target) {
    g.line.clear();
    if (!middleDone && bytes >= target / 2) {
      g.line = kind == "ctrlz" ? "lg9\x1A" : "hcd 1 2147483648\r\n";
      middleDone = true;
    } else if (edges && g.random.Percent(30)) {
      g.line = EdgeLines()[g.random.Below(static_cast<uint32_t>(EdgeLines().size()))];
    } else {
      g.Line();
    }
    bytes += g.line.size();
    ++lines;
    chunk += g.line;
    if (chunk.size() >= (1u << 20)) {
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), out);
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("bytes=%llu\nlines=%llu\nnumbers=%llu\n", static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(lines), static_cast<unsigned long long>(g.numbers));
  return 0;
}
