#pragma once
// A detached tmux session on a server of its own, to run a program on a real terminal and
// look at what the terminal shows. Every wait is for an event (a text shown, a signal, a
// file's content), bounded generously so that a machine whose every core is busy passes.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Output of a shell command line, and its exit status.
inline std::string RunShell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

class TmuxSession {
 public:
  static bool Available() {
    int status = 0;
    RunShell("command -v tmux >/dev/null 2>&1", &status);
    return status == 0;
  }

  // Starts `command` (a shell command line) in a pane of columns x rows.
  TmuxSession(const std::string& command, int columns = 100, int rows = 30) {
    static std::atomic<int> count{0};
    socket_ = "pxgtest-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
    int status = 0;
    Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " + ShellQuote(command),
         &status);
    started_ = status == 0;
  }
  ~TmuxSession() { Tmux("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // A tmux command on this session's server, with UTF-8 and no user configuration.
  std::string Tmux(const std::string& args, int* status = nullptr) const {
    return RunShell("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args + " 2>/dev/null", status);
  }

  std::string Capture() const { return Tmux("capture-pane -p"); }
  std::string CaptureWithStyles() const { return Tmux("capture-pane -p -e"); }
  std::string Display(const std::string& format) const {
    std::string s = Tmux("display -p " + ShellQuote(format));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void SendKeys(const std::string& keys) const { Tmux("send-keys " + keys); }
  // Records what the program writes to the terminal from now on.
  void RecordOutput(const std::string& file) const { Tmux("pipe-pane -o " + ShellQuote("cat >> " + file)); }
  // Signals a channel that the pane waits on with "tmux wait-for NAME".
  void Signal(const std::string& channel) const { Tmux("wait-for -S " + channel); }
  // Waits for the pane to signal the channel (at most kWaitSeconds).
  bool WaitForSignal(const std::string& channel) const {
    int status = 0;
    RunShell("LC_ALL=C.UTF-8 timeout " + std::to_string(kWaitSeconds) + " tmux -f /dev/null -L " + socket_ +
                 " wait-for " + channel,
             &status);
    return status == 0;
  }

  // Polls the pane until it shows `text`.
  bool WaitForText(const std::string& text) const {
    return WaitUntil([&] { return Capture().find(text) != std::string::npos; });
  }

  // Polls until the format (e.g. "#{cursor_x},#{cursor_y}") gives `value`.
  bool WaitForDisplay(const std::string& format, const std::string& value) const {
    return WaitUntil([&] { return Display(format) == value; });
  }

  // Polls `done` every 20 ms until it is true, for at most kWaitSeconds.
  template <typename Done>
  static bool WaitUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::usleep(20000);
    }
    return true;
  }
  static constexpr int kWaitSeconds = 60;

  // One line of the pane without its trailing blanks.
  static std::string Line(const std::string& capture, int row) {
    size_t start = 0;
    for (int r = 0; r < row; ++r) {
      start = capture.find('\n', start);
      if (start == std::string::npos) return "";
      ++start;
    }
    std::string line = capture.substr(start, capture.find('\n', start) - start);
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

 private:
  std::string socket_;
  bool started_ = false;
};
