// Keys that the host holds go to DOS console input in a run while the keyboard is empty:
// the program reads the same bytes in the same order as when every key passes the keyboard,
// and never finds more keys waiting than the keyboard alone holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services.h"
#include "hosts/key_decoder.h"
#include "hosts/key_map.h"
#include "simulator/machine.h"

namespace {

// A host in miniature: typed bytes decoded and queued at the start, delivered at each poll
// that finds no key; the most keys ever found waiting in the machine is kept.
class QueueHost : public MachineObserver {
 public:
  QueueHost(MachineFamily family, bool run) {
    MachineConfig config;
    config.family = family;
    machine_ = Machine::Build(config);
    machine_->SetObserver(this);
    AttachMachine(machine_.get());
    capacity_ = machine_->KeyboardRoom();
    if (run) queue_.Attach(*machine_);
  }
  ~QueueHost() override {
    machine_->SetObserver(nullptr);
    AttachMachine(nullptr);
  }
  void Type(const std::string& bytes) {
    KeyDecoder decoder(false);
    std::vector<TerminalKey> keys;
    decoder.Feed(bytes, keys);
    decoder.Flush(keys);
    for (const TerminalKey& k : keys) {
      if (k.kind == TerminalKey::Kind::Named && (k.mods & kModShift)) queue_.AddShift(kHeldLeftShift);
      queue_.Add(machine_->Family(), k);
      if (k.kind == TerminalKey::Kind::Named && (k.mods & kModShift)) queue_.AddShift(0);
    }
  }
  void KeyPoll() override {
    queue_.Deliver(*machine_);
    mostWaiting_ = std::max(mostWaiting_, Waiting());
    mostInRun_ = std::max(mostInRun_, machine_->PendingKeys());
  }
  // INT 21h AH=06h DL=FFh until a poll finds none and the host holds none.
  std::vector<int> ReadAll() {
    std::vector<int> got;
    for (int polls = 0; polls < 100000; ++polls) {
      Registers r;
      r.setAh(kDosDirectConsole);
      r.setDl(kDosPollKey);
      Intr(kIntDos, r);
      mostWaiting_ = std::max(mostWaiting_, Waiting());
      if (!(r.flags & kZeroFlag)) got.push_back(r.al());
      else if (queue_.empty()) break;
    }
    return got;
  }
  size_t mostWaiting() const { return mostWaiting_; }
  size_t capacity() const { return capacity_; }
  size_t mostInRun() const { return mostInRun_; }

 private:
  size_t Waiting() const { return machine_->PendingKeys() + (capacity_ - machine_->KeyboardRoom()); }
  std::unique_ptr<Machine> machine_;
  KeyQueue queue_;
  size_t capacity_ = 0;
  size_t mostWaiting_ = 0;
  size_t mostInRun_ = 0;
};

TEST(HostKeyRun, TheSameBytesInTheSameOrderAndNoMoreTypeAhead) {
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    std::string typed;
  };
  const Case cases[] = {
      {"text", long_text + "\r"},
      {"function keys between", "ab\x1bOPcd\x1b[15~" + long_text + "\x1b[A\x1b[6~z"},
      {"shifted keys between", long_text.substr(0, 20) + "\x1b[1;2P" + long_text.substr(20, 30) + "\x1b[1;2A!"},
      {"Alt and Escape", "x\x1bq" + long_text.substr(0, 40) + "\x1b"},
      {"Shift-JIS and controls", "\xe3\x81\x82\xef\xbd\xb1\x03\x13\x08\t" + long_text.substr(0, 30)},
      {"function key first", "\x1b[24~" + long_text.substr(0, 17)},
  };
  for (MachineFamily family : {MachineFamily::IbmDosV, MachineFamily::Pc98}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (family == MachineFamily::Pc98 ? "PC-98 " : "IBM ") << c.name);
      std::vector<int> through;
      size_t capacity = 0;
      {
        QueueHost keyboard(family, false);
        keyboard.Type(c.typed);
        through = keyboard.ReadAll();
        capacity = keyboard.capacity();
        EXPECT_LE(keyboard.mostWaiting(), capacity);
        EXPECT_EQ(keyboard.mostInRun(), 0u);
      }
      QueueHost run(family, true);
      run.Type(c.typed);
      EXPECT_EQ(run.ReadAll(), through);
      EXPECT_GT(through.size(), 10u);
      EXPECT_LE(run.mostWaiting(), capacity);
      EXPECT_GT(run.mostInRun(), 1u) << "keys wait as a run";
    }
  }
}

}  // namespace
