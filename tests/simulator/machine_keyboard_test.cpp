// The machine's keyboard as hosts type on it: IBM INT 09h events, the BIOS buffer and
// INT 16h; PC-98 programmable keys, their expansion at DOS console input and the
// function-key line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services.h"
#include "simulator/machine.h"
#include "tests/support/machine_row.h"

namespace {

// Plays the host at a simulated machine's keyboard and checks what a program reads back through
// INT 21h, INT 16h, INT 18h and INT DCh. The builder attaches the machine it returns, because free
// calls such as Intr and PeekByte name no machine. On the IBM machine a typed key or Shift change
// waits as an event until a service call delivers it through the INT 09h vector, where a test hook
// may stand before the BIOS. The PC-98 tests pass key texts through a buffer in machine memory and
// read the labels on row 24.
std::unique_ptr<Machine> Start(MachineFamily family, bool keyLine = true) {
  MachineConfig config;
  config.family = family;
  config.pc98KeyLineShown = keyLine;
  auto machine = Machine::Build(config);
  AttachMachine(machine.get());
  return machine;
}

// INT 21h AH=06h DL=FFh; -1 when no key is waiting.
int Poll() {
  Registers regs;
  regs.ax = 0x0600;
  regs.dx = 0x00FF;
  Intr(0x21, regs);
  // AL is 0 to 255, so -1 cannot be mistaken for a key, not even for the 00h that opens an
  // extended key.
  return (regs.flags & kZeroFlag) ? -1 : regs.al();
}

std::vector<int> PollAll() {
  std::vector<int> keys;
  for (int key = Poll(); key >= 0; key = Poll()) keys.push_back(key);
  return keys;
}

class Keyboard : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the machine is detached while it still exists.
  void TearDown() override { AttachMachine(nullptr); }
  std::unique_ptr<Machine> machine;
};

// --- IBM --------------------------------------------------------------------------------

struct HookLog {
  FarPtr previous;
  bool chain = true;
  std::vector<uint8_t> shiftAfterChain;
};
// Global because the hook is a plain function without arguments and has no other way to reach its
// test.
HookLog hookLog;

// Chains first, so that the BIOS has already taken the event when AH=12h reads the Shift state;
// each event leaves one entry, chained or not.
void RecordingHook() {
  if (hookLog.chain) CallInterruptCode(hookLog.previous);
  Registers regs;
  regs.ax = 0x1200;
  Intr(0x16, regs);
  hookLog.shiftAfterChain.push_back(regs.al());
}

class IbmKeyboardTest : public Keyboard {
 protected:
  void SetUp() override { machine = Start(MachineFamily::IbmDosV); }
  void InstallHook(bool chain = true) {
    // A fresh log drops the entries of an earlier test. The old vector must be saved before
    // SetIntVec, or the hook would chain to itself.
    hookLog = HookLog{};
    hookLog.chain = chain;
    hookLog.previous = GetIntVec(0x09);
    SetIntVec(0x09, HandlerAddress(RecordingHook));
  }
  // Counts the keys between head and tail in a ring of 16 words. Adding 32 keeps a wrapped tail
  // positive: head 20h and tail 1Eh give (-2 + 32) % 32 / 2 = 15. Reading through the machine
  // delivers no waiting event, unlike PeekByte.
  uint16_t Buffered() {
    uint16_t head = machine->ReadWord(0x40, 0x1A), tail = machine->ReadWord(0x40, 0x1C);
    return static_cast<uint16_t>(((tail - head + 32) % 32) / 2);
  }
};

TEST_F(IbmKeyboardTest, BufferTakesFifteenKeysCountingUndeliveredOnes) {
  // One of the 16 words stays free, since equal head and tail mean an empty buffer.
  EXPECT_EQ(machine->KeyboardRoom(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(machine->TypeKey(static_cast<uint8_t>('a' + i), 0x1E));
  EXPECT_EQ(machine->KeyboardRoom(), 0u);
  EXPECT_FALSE(machine->TypeKey('z', 0x2C));  // refused before delivery
  EXPECT_EQ(Buffered(), 0);
  PeekByte(0, 0);  // the next service call delivers every event
  EXPECT_EQ(Buffered(), 15);
  EXPECT_FALSE(machine->TypeKey('z', 0x2C));
  EXPECT_EQ(machine->ReadWord(0x40, 0x1E), 0x1E61);  // scan << 8 | code
  EXPECT_EQ(Poll(), 'a');
  EXPECT_EQ(machine->KeyboardRoom(), 1u);
  EXPECT_TRUE(machine->TypeKey('z', 0x2C));
  std::vector<int> rest = PollAll();
  // The 14 keys left, 'b' to 'o', and the new 'z'.
  ASSERT_EQ(rest.size(), 15u);
  EXPECT_EQ(rest.front(), 'b');
  EXPECT_EQ(rest.back(), 'z');  // the buffer wrapped round its end
}

TEST_F(IbmKeyboardTest, HookSeesShiftEventsAndChainsToTheBios) {
  InstallHook();
  machine->TypeShift(0x02);  // left Shift down
  ASSERT_TRUE(machine->TypeKey('A', 0x1E));
  machine->TypeShift(0x00);  // and up
  EXPECT_TRUE(hookLog.shiftAfterChain.empty());  // nothing before a service call
  PeekByte(0, 0);
  // One entry per event, in typing order: Shift down, the key with Shift still held, Shift up.
  EXPECT_EQ(hookLog.shiftAfterChain, (std::vector<uint8_t>{0x02, 0x02, 0x00}));
  EXPECT_EQ(PollAll(), (std::vector<int>{'A'}));
}

TEST_F(IbmKeyboardTest, HookThatDoesNotChainKeepsTheKeyFromTheBuffer) {
  InstallHook(false);
  machine->TypeKey('a', 0x1E);
  PeekByte(0, 0);
  // The hook did run; the key is lost because only the previous handler would have stored it.
  EXPECT_EQ(hookLog.shiftAfterChain.size(), 1u);
  EXPECT_EQ(Poll(), -1);
}

TEST_F(IbmKeyboardTest, EventsWaitWhileInterruptsAreDisabled) {
  InstallHook();
  DisableInterrupts();
  machine->TypeShift(0x01);
  PeekByte(0, 0);
  EXPECT_TRUE(hookLog.shiftAfterChain.empty());
  EnableInterrupts();
  // No service call stands between, so enabling interrupts delivers the waiting event by itself.
  EXPECT_EQ(hookLog.shiftAfterChain, (std::vector<uint8_t>{0x01}));
}

// An extended key is code 00h, or E0h with a scan code (the grey keys); E0h typed as text
// (a Shift-JIS byte, scan code 0) is a key of its own.
TEST_F(IbmKeyboardTest, DirectConsoleInputGivesExtendedKeysInTwoPolls) {
  struct Case {
    const char* name;
    uint8_t code, scan;
    std::vector<int> polled;
  };
  const Case cases[] = {
      {"F1", 0x00, 0x3B, {0x00, 0x3B}},
      {"scan code 0 after 00h", 0x00, 0x00, {0x00, 0x00}},
      {"letter", 'b', 0x30, {'b'}},
      {"grey Up", 0xE0, 0x48, {0x00, 0x48}},
      {"E0h as text", 0xE0, 0x00, {0xE0}},
      {"E0h as trail byte text", 0x82, 0x00, {0x82}},
  };
  for (const Case& c : cases) {
    // A pushed key is read before typed ones. With 'x' before and 'y' after the key under test, a
    // byte too many or too few shows up in the comparison.
    machine->PushKey('x');
    ASSERT_TRUE(machine->TypeKey(c.code, c.scan)) << c.name;
    machine->TypeKey('y', 0x15);
    std::vector<int> expected = {'x'};
    expected.insert(expected.end(), c.polled.begin(), c.polled.end());
    expected.push_back('y');
    EXPECT_EQ(PollAll(), expected) << c.name;
  }
  // A Shift-JIS pair with trail byte E0h (U+3082) and one with lead byte E0h.
  for (uint8_t b : {0x82, 0xE0, 0xE0, 0x40}) machine->TypeKey(b, 0);
  // Scan code 0 keeps E0h whole as lead and as trail byte; taken as a grey key it would come out
  // as 00h and a scan code.
  EXPECT_EQ(PollAll(), (std::vector<int>{0x82, 0xE0, 0xE0, 0x40}));
}

// A poll that finds the buffer empty sees every key the host holds: the host types them
// when asked, and they are in the buffer before the poll answers.
class TypesWhenAsked : public MachineObserver {
 public:
  TypesWhenAsked(Machine& machine, std::string keys) : machine_(machine), keys_(std::move(keys)) {}
  // Types until the machine refuses. The refused key stays at the front of the string and is
  // offered again at the next poll that asks.
  void KeyPoll() override {
    ++asked;
    while (!keys_.empty() && machine_.TypeKey(static_cast<uint8_t>(keys_.front()), 0)) keys_.erase(0, 1);
  }
  int asked = 0;

 private:
  Machine& machine_;
  std::string keys_;
};

TEST_F(IbmKeyboardTest, APollThatFindsTheBufferEmptySeesTheHostsKeys) {
  struct Case {
    const char* name;
    int (*poll)();
  };
  const Case cases[] = {
      {"INT 21h AH=06h", Poll},
      {"INT 16h AH=01h", [] {
         Registers regs;
         regs.ax = 0x0100;
         // AH=01h only looks at the key, so without the AH=00h call below the loop would see the
         // same key for ever.
         Intr(0x16, regs);
         if (regs.flags & kZeroFlag) return -1;
         regs.ax = 0x0000;  // and take it
         Intr(0x16, regs);
         return static_cast<int>(regs.al());
       }},
  };
  for (const Case& c : cases) {
    // The new machine is attached before the assignment destroys the old one.
    machine = Start(MachineFamily::IbmDosV);
    const std::string keys = "abcdefghijklmnopqrstuvwxyz\x1b";  // more than the buffer holds
    TypesWhenAsked host(*machine, keys);
    machine->SetObserver(&host);
    std::string got;
    for (int key = c.poll(); key >= 0; key = c.poll()) got += static_cast<char>(key);
    // The host object ends with this pass of the loop, so the machine must let go of it first.
    machine->SetObserver(nullptr);
    EXPECT_EQ(got, keys) << c.name;
    // 27 keys against 15 places: the first request can bring at most 15, so the rest needs
    // another.
    EXPECT_GE(host.asked, 2) << c.name;
  }
}

TEST_F(IbmKeyboardTest, Int16GivesTheShiftBytes) {
  machine->TypeShift(0x0C);  // Ctrl and Alt
  machine->WriteByte(0x40, 0x18, 0x21);
  Registers regs;
  regs.ax = 0x1200;
  Intr(0x16, regs);
  // AL is the byte at 40:17h, set by the Shift event, and AH the one at 40:18h, written directly:
  // 21h and 0Ch.
  EXPECT_EQ(regs.ax, 0x210C);
  machine->TypeShift(0x01);
  regs.ax = 0x0200;
  Intr(0x16, regs);
  // TypeShift gives the whole state and not a change: Ctrl and Alt are gone.
  EXPECT_EQ(regs.al(), 0x01);
  EXPECT_EQ(machine->ReadByte(0x40, 0x17), 0x01);
}

// --- PC-98 ------------------------------------------------------------------------------

constexpr uint16_t kBufferSegment = 0x3000;

class Pc98KeysTest : public Keyboard {
 protected:
  void SetUp() override { machine = Start(MachineFamily::Pc98); }

  // CL selects the function (0Ch reads, 0Dh sets), AX the key, with 0 for all keys in one record,
  // and DS:DX the buffer.
  void KeyService(uint8_t function, uint16_t ax, uint16_t offset) {
    Registers regs;
    regs.ax = ax;
    regs.cx = function;
    regs.ds = kBufferSegment;
    regs.dx = offset;
    Intr(0xDC, regs);
  }
  // Hands over 16 bytes, zero-filled behind a short text. A longer text arrives without a closing
  // zero, so the service has to cut it itself.
  void SetKey(uint16_t key, const std::string& text) {
    for (size_t i = 0; i < 16; ++i)
      machine->WriteByte(kBufferSegment, static_cast<uint16_t>(i), i < text.size() ? uint8_t(text[i]) : 0);
    KeyService(0x0D, key, 0);
  }
  std::string GetKey(uint16_t key) {
    // The AAh filling tells bytes the service wrote as zero from bytes it never touched.
    for (uint16_t i = 0; i < 16; ++i) machine->WriteByte(kBufferSegment, i, 0xAA);
    KeyService(0x0C, key, 0);
    std::string bytes;
    for (uint16_t i = 0; i < 16; ++i) bytes += static_cast<char>(machine->ReadByte(kBufferSegment, i));
    return bytes;
  }
  void Console(const std::string& bytes) {
    WriteConsoleDevice(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::string Row(uint16_t row, uint16_t from = 0, uint16_t count = 80) { return MachineRow(*machine, row, from, count); }
};

TEST_F(Pc98KeysTest, OneKeyIsSetAndReadAsAZeroEndedText) {
  struct Case {
    uint16_t key;
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {3, "abc", "abc"},
      {1, "0123456789abcdefghij", "0123456789abcde"},  // 15 bytes
      {25, "1234567", "12345"},                         // editing keys hold 5
      {31, std::string("\x0B", 1), std::string("\x0B", 1)},
      {12, "", ""},
  };
  for (const Case& c : cases) {
    SetKey(c.key, c.text);
    EXPECT_EQ(machine->Pc98KeyText(static_cast<uint8_t>(c.key)), c.stored) << c.key;
    // The service writes all 16 bytes, zeros behind the text, even for an editing key that holds
    // 5.
    EXPECT_EQ(GetKey(c.key), c.stored + std::string(16 - c.stored.size(), '\0')) << c.key;
  }
  std::string before = machine->Pc98KeyText(1);
  SetKey(32, "x");  // outside 1-31: nothing changes, nothing is read
  EXPECT_EQ(GetKey(32), std::string(16, '\xAA'));
  EXPECT_EQ(machine->Pc98KeyText(1), before);
}

TEST_F(Pc98KeysTest, AllKeysRecordGivesBackEveryDefinition) {
  std::vector<std::string> start;
  for (uint8_t key = 1; key <= 31; ++key) start.push_back(machine->Pc98KeyText(key));
  // The record lies at 100h because SetKey uses the first 16 bytes of the same segment and would
  // overwrite it between the read and the restore.
  for (uint16_t i = 0; i < 600; ++i) machine->WriteByte(kBufferSegment, static_cast<uint16_t>(0x100 + i), 0xAA);
  KeyService(0x0C, 0, 0x100);
  EXPECT_EQ(machine->ReadByte(kBufferSegment, 0x100 + 560), 0xAA);  // the record fits 560 bytes
  for (uint8_t key = 1; key <= 31; ++key) SetKey(key, "changed " + std::to_string(key));
  KeyService(0x0D, 0, 0x100);
  for (uint8_t key = 1; key <= 31; ++key) EXPECT_EQ(machine->Pc98KeyText(key), start[key - 1u]) << int(key);
  EXPECT_EQ(Row(24, 4, 6), "dir   ");  // the line shows what was given back
}

TEST_F(Pc98KeysTest, StartDefinitionsSendEditingCodes) {
  EXPECT_EQ(machine->Pc98KeyText(24), "\x7F");
  EXPECT_EQ(machine->Pc98KeyText(25), "\x0B");
  EXPECT_EQ(machine->Pc98KeyText(26), "\x08");
  EXPECT_EQ(machine->Pc98KeyText(27), "\x0C");
  EXPECT_EQ(machine->Pc98KeyText(28), "\x0A");
  EXPECT_EQ(machine->Pc98KeyText(1), "dir ");
}

TEST_F(Pc98KeysTest, ProgrammedKeyExpandsWithTheTextItHasWhenRead) {
  ASSERT_TRUE(machine->TypeFunctionKey(1));
  ASSERT_TRUE(machine->TypeFunctionKey(30));  // empty: gives nothing
  ASSERT_TRUE(machine->TypeKey('q'));
  SetKey(1, "xy");  // typed ahead, then redefined
  machine->PushKey('p');
  // The pushed key comes first, then key 1 with its new text instead of "dir ". The empty key 30
  // does not end the polling, so 'q' still arrives.
  EXPECT_EQ(PollAll(), (std::vector<int>{'p', 'x', 'y', 'q'}));
}

TEST_F(Pc98KeysTest, KeyboardRefusesWhatItCannotTake) {
  EXPECT_FALSE(machine->TypeFunctionKey(0));
  EXPECT_FALSE(machine->TypeFunctionKey(32));
  size_t room = machine->KeyboardRoom();
  ASSERT_EQ(room, 16u);
  for (size_t i = 0; i < room; ++i) EXPECT_TRUE(machine->TypeKey('a'));
  EXPECT_FALSE(machine->TypeKey('a'));
  EXPECT_FALSE(machine->TypeFunctionKey(1));
  Poll();
  // One free place is enough although the text has four characters: a function key waits as one
  // entry and expands on reading.
  EXPECT_TRUE(machine->TypeFunctionKey(1));

  AttachMachine(nullptr);
  machine = Start(MachineFamily::IbmDosV);
  EXPECT_FALSE(machine->TypeFunctionKey(1));
}

TEST_F(Pc98KeysTest, KeyLineShownAtStartHiddenAndShownByEscapes) {
  EXPECT_TRUE(machine->Pc98KeyLineShown());
  EXPECT_NE(PeekByte(0x60, 0x111), 0);
  EXPECT_EQ(PeekByte(0x60, 0x112), 23);
  // Labels are six cells wide, seven apart: keys 1 to 5 start at column 4, keys 6 to 10 at column
  // 43, so key 10 stands at 43 + 4 * 7 = 71.
  EXPECT_EQ(Row(24), "    dir    type   copy   del    ren        cd     md     rd     cls    ver      ");
  // Column 4 is inside a label, in reverse video (E1h with bit 04h); column 3 is the gap before
  // it.
  EXPECT_EQ(machine->Cell(4, 24).attr, 0xE5);
  EXPECT_EQ(machine->Cell(3, 24).attr, 0xE1);
  EXPECT_TRUE(machine->TakeDamage().empty());  // the start screen is no change

  Console("\x1b[>1h");
  EXPECT_FALSE(machine->Pc98KeyLineShown());
  EXPECT_EQ(PeekByte(0x60, 0x111), 0);
  // The last scrolling row: hiding the line gives row 24 to the console.
  EXPECT_EQ(PeekByte(0x60, 0x112), 24);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{24, 0, 79}}));
  SetKey(2, "new");  // hidden: the row stays blank
  EXPECT_EQ(Row(24), std::string(80, ' '));

  Console("\x1b[>1l");
  EXPECT_EQ(PeekByte(0x60, 0x112), 23);
  // The text set while the line was hidden was stored and is drawn now.
  EXPECT_EQ(Row(24, 11, 6), "new   ");
  EXPECT_EQ(machine->ScreenRows(), 25);
  // The literal is split because "ab" would otherwise be read as more hex digits of the escape.
  SetKey(3, "\x1b" "ab\x82\xA0");  // a control code as a space, a Shift-JIS pair in two cells
  EXPECT_EQ(Row(24, 18, 6), " ab** ");
  // Key 3 starts at column 18: a space, 'a', 'b', then the left half of the pair at 21.
  EXPECT_EQ(machine->Cell(21, 24), (VisibleCell{0x2422, 0xE5, 1}));
}

TEST_F(Pc98KeysTest, KeyLineHiddenAtStartWhenConfigured) {
  AttachMachine(nullptr);
  machine = Start(MachineFamily::Pc98, false);
  EXPECT_FALSE(machine->Pc98KeyLineShown());
  EXPECT_EQ(PeekByte(0x60, 0x111), 0);
  EXPECT_EQ(PeekByte(0x60, 0x112), 24);
  EXPECT_EQ(Row(24), std::string(80, ' '));
}

TEST_F(Pc98KeysTest, ShiftShowsTheShiftLabels) {
  SetKey(11, "shf1");
  SetKey(20, "shf10");
  machine->TypeShift(0x02);
  // No service call is needed here: on the PC-98 the state byte and the labels follow TypeShift at
  // once. Shift is bit 0 and Ctrl bit 4, unlike the 02h and 04h that the host passes.
  EXPECT_EQ(machine->ReadByte(0, 0x53A) & 0x11, 0x01);
  Registers regs;
  regs.ax = 0x0200;
  Intr(0x18, regs);
  EXPECT_EQ(regs.al() & 0x01, 0x01);
  // Keys 11 to 20 take the places of keys 1 to 10 while Shift is down.
  EXPECT_EQ(Row(24, 4, 6), "shf1  ");
  EXPECT_EQ(Row(24, 71, 6), "shf10 ");
  machine->TypeShift(0x04);  // Ctrl alone
  EXPECT_EQ(machine->ReadByte(0, 0x53A) & 0x11, 0x10);
  EXPECT_EQ(Row(24, 4, 6), "dir   ");
}

}  // namespace
