// The yardstick for the tool's speed: a plain pipeline on the standard library's generic
// number conversions. It reads a command file, splits each line at spaces, turns every
// token that std::from_chars reads as a whole into a double and writes it back with
// std::to_chars (scientific, ten decimals); other tokens and the text after a double
// quote pass unchanged. Lines end with CR LF.
//
//   from_chars_pipeline IN OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Output {
  int fd;
  std::vector<char> buffer = std::vector<char>(1 << 17);
  size_t used = 0;

  bool Flush() {
    size_t done = 0;
    while (done < used) {
      ssize_t n = write(fd, buffer.data() + done, used - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    used = 0;
    return true;
  }
  // Room for one converted token or line piece; flushed ahead of need.
  char* Reserve(size_t n) {
    if (used + n > buffer.size()) {
      if (!Flush()) std::exit(1);
      if (n > buffer.size()) buffer.resize(n);
    }
    return buffer.data() + used;
  }
  void Put(std::string_view s) {
    std::memcpy(Reserve(s.size()), s.data(), s.size());
    used += s.size();
  }
};

void ConvertToken(std::string_view token, Output& out) {
  // from_chars takes no leading "+"; the generic pipeline would strip it too.
  std::string_view digits = token;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
    char* at = out.Reserve(32);
    auto written = std::to_chars(at, at + 32, value, std::chars_format::scientific, 10);
    out.used += static_cast<size_t>(written.ptr - at);
  } else {
    out.Put(token);
  }
}

void ConvertLine(std::string_view line, Output& out) {
  std::string_view text;
  if (size_t quote = line.find('"'); quote != std::string_view::npos) {
    text = line.substr(quote);
    line = line.substr(0, quote);
  }
  bool first = true;
  while (!line.empty()) {
    size_t space = line.find(' ');
    std::string_view token = line.substr(0, space);
    if (!token.empty()) {
      if (!first) out.Put(" ");
      first = false;
      ConvertToken(token, out);
    }
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  if (!text.empty()) {
    if (!first) out.Put(" ");
    out.Put(text);
  }
  out.Put("\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct stat st;
  fstat(in, &st);
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = read(in, data.data() + got, data.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  close(in);

  Output out{open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644)};
  if (out.fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::string_view rest = data;
  while (!rest.empty()) {
    size_t cr = rest.find('\r');
    ConvertLine(rest.substr(0, cr), out);
    if (cr == std::string_view::npos) break;
    rest.remove_prefix(cr + 1);
    if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  }
  if (!out.Flush() || close(out.fd) != 0) return 1;
  return 0;
}
