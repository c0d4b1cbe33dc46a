// Whatever text a user types, the lines the console reads are exactly that text: random
// lines drawn from every character a UTF-8 terminal can type in Shift-JIS (each double-byte
// character that comes back as itself, half-width katakana, ASCII), decoded and typed as
// the hosts do, key by key and pasted, read through standard input on both families; in
// memory and through the terminal host. And a paste past a full line rings the bell once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "hosts/key_decoder.h"
#include "hosts/key_map.h"
#include "hosts/terminal_host.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/typeable_text.h"

namespace {

// A host in miniature: the bytes a terminal (or standard input) sends go through the
// hosts' decoder and key queue; key by key, one character comes at each wait for a key,
// pasted, all of it at the first wait.
class TypingHost : public MachineObserver {
 public:
  TypingHost(Machine& machine, std::vector<std::string> chunks) : machine_(machine), chunks_(std::move(chunks)) {
    queue_.Attach(machine_);  // as the hosts: keys in a run while the keyboard is empty
  }
  void KeyPoll() override { queue_.Deliver(machine_); }
  void WaitingForKey() override {
    if (queue_.empty()) {
      if (next_ == chunks_.size()) throw std::runtime_error("the program waits for more keys than were typed");
      std::vector<TerminalKey> keys;
      decoder_.Feed(chunks_[next_++], keys);
      for (const TerminalKey& k : keys) queue_.Add(machine_.Family(), k);
    }
    queue_.Deliver(machine_);
  }

 private:
  Machine& machine_;
  std::vector<std::string> chunks_;
  size_t next_ = 0;
  KeyDecoder decoder_{false};
  KeyQueue queue_;
};

TEST(TypedText, EveryTypeableCharacterIsInThePool) {
  std::vector<bool> leads(256), trails(256);
  for (const TypeableCharacter& c : TypeableCharacters())
    if (c.sjis.size() == 2) {
      leads[static_cast<uint8_t>(c.sjis[0])] = true;
      trails[static_cast<uint8_t>(c.sjis[1])] = true;
    }
  for (int t = 0x40; t <= 0xFC; ++t)
    if (t != 0x7F) {
      EXPECT_TRUE(trails[t]) << std::hex << t;
    }
  // Leads whose every code is unassigned (85h, 86h, EBh, ECh, EFh) or comes back in its
  // other form (EDh, EEh: the same characters as FAh-FCh) cannot be typed.
  for (int l = 0x81; l <= 0xFC; ++l)
    if (IsShiftJisLeadByte(l)) {
      EXPECT_EQ(leads[l], l != 0x85 && l != 0x86 && (l < 0xEB || l > 0xEF)) << std::hex << l;
    }
  EXPECT_GT(TypeableCharacters().size(), 9000u);
}

struct Way {
  const char* name;
  bool pc98;
  bool pasted;
};
void PrintTo(const Way& c, std::ostream* os) { *os << c.name; }
// Both families, typed a key at a time and pasted.
const Way kWays[] = {{"IbmKeyByKey", false, false},
                     {"IbmPasted", false, true},
                     {"Pc98KeyByKey", true, false},
                     {"Pc98Pasted", true, true}};

// What the terminal sends for the lines: a write per key, or one bracketed paste.
std::vector<std::string> Chunks(const TypedLines& s, bool pasted) {
  if (!pasted) return s.keys;
  std::string all = "\x1b[200~";
  for (const std::string& k : s.keys) all += k;
  return {all + "\x1b[201~"};
}


class TypedText : public testing::TestWithParam<Way> {};

TEST_P(TypedText, ReadsBackExactlyTheLinesTyped) {
  const Way& w = GetParam();
  std::mt19937 random(w.pc98 * 2 + w.pasted + 12);
  for (int round = 0; round < 20; ++round) {
    const TypedLines s = RandomTypedLines(random, 12, 60);
    ConsoleMachine c(w.pc98 ? Pc98WithKeyLine() : Ibm());
    TypingHost host(c.machine(), Chunks(s, w.pasted));
    c.machine().SetObserver(&host);
    for (size_t i = 0; i < s.lines.size(); ++i) {
      Str255 line;
      ReadLine(StandardInput(), line);
      ASSERT_EQ(std::string(line.view()), s.lines[i]) << w.name << " round " << round << " line " << i;
    }
    EXPECT_FALSE(KeyWaiting()) << "nothing left over";
    c.machine().SetObserver(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, TypedText,
                         testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& i) { return i.param.name; });

// The same through the terminal host on a pseudo-terminal: the test plays the terminal,
// typing each character with a write of its own, or pasting all of it in one bracketed
// paste, while it reads away whatever the program draws.
class TerminalTypedText : public testing::TestWithParam<Way> {};

TEST_P(TerminalTypedText, ReadsBackExactlyTheLinesTyped) {
  const Way& w = GetParam();
  std::mt19937 random(w.pc98 * 2 + w.pasted + 40);
  for (int round = 0; round < 3; ++round) {
    const TypedLines s = RandomTypedLines(random, 10, 60);
    Pty pty;
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.consoleProgram = true;
    options.answerMillis = 0;  // the played terminal answers no question
    options.config.family = w.pc98 ? MachineFamily::Pc98 : MachineFamily::IbmDosV;
    ASSERT_TRUE(host.Start(options));
    std::atomic<bool> done{false};
    std::thread screen([&] {  // the terminal shows what it gets
      char buffer[4096];
      while (!done) {
        struct pollfd p {pty.master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::read(pty.master, buffer, sizeof buffer) <= 0) break;
      }
    });
    std::thread keyboard([&] {
      for (const std::string& chunk : Chunks(s, w.pasted)) pty.Type(chunk);
    });
    DetectMachine();
    exitProc = nullptr;
    ConsoleStart();
    for (size_t i = 0; i < s.lines.size(); ++i) {
      Str255 line;
      ReadLine(StandardInput(), line);
      EXPECT_EQ(std::string(line.view()), s.lines[i]) << w.name << " round " << round << " line " << i;
    }
    exitProc = nullptr;
    keyboard.join();
    host.Close();
    done = true;
    screen.join();
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalTypedText,
                         testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& i) { return i.param.name; });

// A paste past a full line rings the terminal's bell once for the whole paste, on both
// families.
TEST(TerminalBell, APastePastAFullLineRingsOnce) {
  for (const bool pc98 : {false, true}) {
    SCOPED_TRACE(pc98 ? "PC-98" : "IBM");
    Pty pty;
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.consoleProgram = true;
    options.answerMillis = 0;  // the played terminal answers no question
    options.config.family = pc98 ? MachineFamily::Pc98 : MachineFamily::IbmDosV;
    ASSERT_TRUE(host.Start(options));
    DetectMachine();
    exitProc = nullptr;
    ConsoleStart();
    pty.Output();  // the start's drawing
    pty.Type("\x1b[200~" + std::string(300, 'p') + "\r\x1b[201~");  // all there before the first read
    LineMax = 20;
    Str255 line;
    ReadLine(StandardInput(), line);
    EXPECT_EQ(std::string(line.view()), std::string(20, 'p'));
    const std::string out = pty.Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1) << testing::PrintToString(out);
    exitProc = nullptr;
    host.Close();
  }
}

}  // namespace
