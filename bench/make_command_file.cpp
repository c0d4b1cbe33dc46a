// Writes a command file of about BYTES bytes for the speed figures (lines as in
// command_file_generator.h, CR LF line ends); the same seed always gives the same file.
// Prints what it wrote (bytes, lines, numbers) as key=value lines.
//
//   make_command_file OUT BYTES [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/command_file_generator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT BYTES [SEED]\n", argv[0]);
    return 2;
  }
  const uint64_t target = std::strtoull(argv[2], nullptr, 10);
  bench::Generator g{bench::Random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20240229u}, {}, 0};
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::string chunk;
  uint64_t bytes = 0, lines = 0;
  while (bytes < target) {
    g.line.clear();
    g.Line();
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
