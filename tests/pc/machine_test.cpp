#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace {

int g_calls = 0;
void counting_handler() {
  ++g_calls;
  outportb(0x20, 0x20);
}

class MachineTest : public testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    dos_attach(&m_);
    dos_reset();
  }
  void TearDown() override { dos_attach(nullptr); }
  pc::Machine m_;
};

TEST_F(MachineTest, InterruptsArriveOnlyAtInterruptPointsAndOnlyWithTheFlagSet) {
  setvect(8 + 3, counting_handler);
  outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~0x08));
  m_.pic.raise(3);
  EXPECT_EQ(g_calls, 0) << "a request alone runs nothing";
  disable();
  inportb(0x21);
  EXPECT_EQ(g_calls, 0) << "port access with interrupts disabled";
  enable();
  EXPECT_EQ(g_calls, 1) << "enabling interrupts is an interrupt point";
  m_.pic.raise(3);
  inportb(0x80);
  EXPECT_EQ(g_calls, 2) << "any port access is an interrupt point";
}

TEST_F(MachineTest, VectorsLiveInMemoryAndRestoreAsFarAddresses) {
  FarPtr old = getvect(8 + 5);
  setvect(8 + 5, counting_handler);
  FarPtr mine = getvect(8 + 5);
  EXPECT_NE(mine, old);
  const uint8_t* table = far_bytes(MK_FP(0, 0), 0x400);
  EXPECT_EQ(table[(8 + 5) * 4] | (table[(8 + 5) * 4 + 1] << 8), mine.off);
  setvect(8 + 5, old);
  EXPECT_EQ(getvect(8 + 5), old);
}

TEST_F(MachineTest, ReplacingTheTimerVectorStopsTheDosClock) {
  int32_t start = dos_clock();
  for (int i = 0; i < 40; ++i) m_.idle();
  int32_t ticking = dos_clock();
  EXPECT_GT(ticking, start);
  FarPtr bios = getvect(8);
  setvect(8, counting_handler);
  for (int i = 0; i < 40; ++i) m_.idle();
  EXPECT_EQ(dos_clock(), ticking);
  EXPECT_GT(g_calls, 10);
  setvect(8, bios);
  for (int i = 0; i < 40; ++i) m_.idle();
  EXPECT_GT(dos_clock(), ticking);
}

TEST_F(MachineTest, PortAccessCostsVirtualTimeInFastMode) {
  pc::Nanos before = m_.clock.now();
  for (int i = 0; i < 1000; ++i) inportb(0x80);
  EXPECT_EQ(m_.clock.now() - before, 1000 * pc::NS_PER_US);
}

// A host whose clock only the test moves (and each reading of it by `tick`: a host spinning on its
// clock); a wait is a sleep to the time asked for.
struct StillHost : pc::HostLink {
  pc::Nanos now = 0;
  pc::Nanos tick = 0;
  int waits = 0;
  pc::Nanos host_now() override { return now += tick; }
  void wait_until(pc::Nanos until) override {
    ++waits;
    now = std::max(now, until);
  }
};

// In realtime a port access takes bus time too, so polling a busy card ends after a few reads
// instead of spinning on the host clock; virtual time trails the host clock by a fraction of a
// second at most.
TEST(MachineRealtime, PortAccessesTakeTimeButStayCloseToTheHostClock) {
  StillHost host;
  pc::MachineConfig config;
  config.pacing = pc::Pacing::Realtime;
  pc::Machine m(config, &host);
  constexpr uint16_t DSP_WRITE = 0x22C;
  m.out(DSP_WRITE, 0xD1);  // speaker on: the DSP is busy for a moment
  int reads = 1;
  while (m.in(DSP_WRITE) & 0x80) ASSERT_LT(++reads, 10) << "the card is still busy after many reads";
  // A burst of accesses may run ahead of the host clock, but an event waits for it.
  pc::Nanos came = -1;
  m.clock.schedule(500 * pc::NS_PER_US, [&came, &host] { came = host.now; });
  for (int i = 0; i < 1000; ++i) m.in(0x80);
  EXPECT_GE(came, 450 * pc::NS_PER_US) << "the event came long before the host clock reached it";
  host.now = 10 * pc::NS_PER_S;
  for (int i = 0; i < 2000; ++i) m.in(0x80);  // enough for the machine to look at the host clock again
  EXPECT_GE(m.clock.now(), 10 * pc::NS_PER_S - 100 * pc::NS_PER_MS) << "a host that stalled is caught up with";
  EXPECT_LE(m.clock.now(), 10 * pc::NS_PER_S + 50 * pc::NS_PER_US);
}

// A program polling the timer with nothing due for a while (the dialler's delays) is not spun for
// on the host clock: its accesses take their time, as in fast mode, and the host sleeps a few
// dozen times a second to keep up with them. An event still comes no earlier than a few
// microseconds before the host clock reaches it.
TEST(MachineRealtime, PollingWithNothingDueSleepsInsteadOfSpinning) {
  StillHost host;
  host.tick = 100;  // a host spinning on its clock sees it move
  pc::MachineConfig config;
  config.pacing = pc::Pacing::Realtime;
  pc::Machine m(config, &host);
  for (int i = 0; i < 200000; ++i) {
    m.in(0x40);
    ASSERT_LE(m.clock.now(), host.now + pc::NS_PER_MS) << "virtual time ran far ahead of the host";
  }
  EXPECT_EQ(m.clock.now(), 200 * pc::NS_PER_MS) << "the accesses did not take their time";
  EXPECT_GE(host.waits, 5);
  EXPECT_LE(host.waits, 15) << "the host slept more often than every 20 ms";

  const pc::Nanos due = m.clock.now() + 5 * pc::NS_PER_MS;
  pc::Nanos came = -1;
  m.clock.schedule(due, [&came, &host] { came = host.now; });
  for (int i = 0; i < 10000; ++i) m.in(0x40);
  EXPECT_GE(came, due - 50 * pc::NS_PER_US) << "the event came before the host clock reached it";
}

// A program waiting on a quick succession of events (a card's short blocks) is not woken for
// each: the host sleeps past several, and each then still runs at its own virtual time.
TEST(MachineRealtime, QuickEventsAreRunInBatchesAtTheirOwnTimes) {
  StillHost host;
  pc::MachineConfig config;
  config.pacing = pc::Pacing::Realtime;
  pc::Machine m(config, &host);
  static constexpr pc::Nanos PERIOD = 200 * pc::NS_PER_US;
  std::vector<pc::Nanos> late;
  int events = 0;
  std::function<void(pc::Nanos)> every = [&](pc::Nanos due) {
    ++events;
    if (m.clock.now() != due) late.push_back(m.clock.now() - due);
    m.clock.schedule(due + PERIOD, [&every, due] { every(due + PERIOD); });
  };
  m.clock.schedule(PERIOD, [&every] { every(PERIOD); });
  while (host.now < pc::NS_PER_S) {
    m.idle();
    ASSERT_LE(m.clock.now(), host.now + 50 * pc::NS_PER_US) << "virtual time ran ahead of the host";
    ASSERT_GE(m.clock.now(), host.now - 100 * pc::NS_PER_MS) << "virtual time fell far behind the host";
  }
  EXPECT_GE(events, 5000 - 100) << "every event of the second ran";
  EXPECT_TRUE(late.empty()) << late.size() << " events ran late, the first by " << late.front() << " ns";
  EXPECT_LE(host.waits, 100) << "the host was woken for every event";
}

TEST_F(MachineTest, UnhandledPortsReadFF) { EXPECT_EQ(inportb(0x2F8), 0xFF); }

TEST_F(MachineTest, ExtendedKeysReadAsZeroThenScanAndShiftFlags) {
  m_.keyboard.push(75, 0, 0x02);
  m_.keyboard.push(30, 'a', 0);
  ASSERT_TRUE(dos_kbhit());
  EXPECT_EQ(dos_getch(), 0);
  EXPECT_EQ(dos_getch(), 75);
  EXPECT_EQ(bios_shift_flags() & 0x03, 0x02);
  EXPECT_EQ(dos_getch(), 'a');
  EXPECT_EQ(bios_shift_flags() & 0x03, 0);
}

TEST_F(MachineTest, DosClockStartsWhereTheConfigurationSays) {
  std::tm start{};
  start.tm_year = 97;
  start.tm_mon = 11;
  start.tm_mday = 31;
  start.tm_hour = 23;
  start.tm_min = 59;
  start.tm_sec = 59;
  dos_set_clock(start);
  DosTime t{};
  DosDate d{};
  dos_gettime(&t);
  dos_getdate(&d);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.year, 1997);
  pc::Nanos until = m_.clock.now() + 2 * pc::NS_PER_S;
  while (m_.clock.now() < until) m_.idle();  // each timer tick is taken as it comes
  dos_gettime(&t);
  dos_getdate(&d);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(d.year, 1998);
  EXPECT_EQ(d.month, 1);
}

TEST_F(MachineTest, ExitRunsHandlersLastFirstAndCtrlBreakReachesTheHook) {
  static std::string order;
  order.clear();
  dos_atexit([] { order += 'a'; });
  dos_atexit([] { order += 'b'; });
  EXPECT_EQ(dos_run([] { dos_exit(3); return 0; }), 3);
  EXPECT_EQ(order, "ba");
  static int breaks = 0;
  dos_ctrlbrk([] { ++breaks; return 1; });
  m_.request_break();
  inportb(0x80);
  EXPECT_EQ(breaks, 1);
}

int g_breaks = 0;
int count_break() {
  ++g_breaks;
  return 1;
}

// A host for which every wait for a key would last for ever (a fast run whose script is spent).
struct EndlessHost : pc::HostLink {
  pc::Nanos host_now() override { return 0; }
  void wait_until(pc::Nanos) override {}
  bool waits_for_ever() override { return true; }
};

TEST(MachineQuit, AQuitRequestBreaksThenAnswersEveryWaitWithEsc) {
  for (bool endless : {false, true}) {
    EndlessHost host;
    pc::Machine m({}, endless ? &host : nullptr);
    dos_attach(&m);
    dos_reset();
    dos_ctrlbrk(count_break);
    g_breaks = 0;
    if (!endless) m.request_quit();  // else the first wait for a key asks for it
    EXPECT_EQ(dos_getch(), 0) << "the break's zero key";
    EXPECT_EQ(dos_getch(), 0);
    EXPECT_EQ(g_breaks, 1);
    EXPECT_TRUE(m.quitting());
    EXPECT_EQ(dos_getch(), 27) << "then Esc, for as long as the program waits";
    EXPECT_EQ(dos_getch(), 27);
    EXPECT_EQ(dos_kbhit(), 0) << "one empty poll returns at once";
    EXPECT_EQ(dos_kbhit(), 1) << "a program that polls again is waiting";
    dos_attach(nullptr);
  }
}

// A host whose input keeps the card waiting (while the card takes samples) for as long as it is
// told to; a key is typed while it is waited for. Its clock moves only when it sleeps, or when the test moves it.
struct StalledHost : pc::HostLink {
  pc::Machine* machine = nullptr;
  bool stalled = true;
  int64_t asked_for = 0;
  pc::Nanos now = 0;
  pc::Nanos host_now() override { return now; }
  void wait_until(pc::Nanos until) override { now = std::max(now, until); }
  bool wait_for_input(pc::Nanos t) override {
    asked_for = machine->sound_blaster.samples_due_by(t);
    if (!stalled || asked_for == 0) return true;
    machine->keyboard.push(0x10, 'q');
    return false;
  }
};

// 8-bit single-cycle input of 1024 samples at 8000 Hz (128 ms), through the ports.
void start_card_input() {
  outportb(0x226, 1);
  outportb(0x226, 0);
  while (!(inportb(0x22E) & 0x80)) {
  }
  ASSERT_EQ(inportb(0x22A), 0xAA);
  for (uint8_t byte : {0x40, 0x83, 0x24, 0xFF, 0x03}) {
    while (inportb(0x22C) & 0x80) {
    }
    outportb(0x22C, byte);
  }
}

TEST(MachineFast, AStalledInputHoldsTheTimeButNotAKeyTypedMeanwhile) {
  StalledHost host;
  pc::Machine m({}, &host);
  host.machine = &m;
  dos_attach(&m);
  dos_reset();
  m.idle();
  EXPECT_EQ(host.asked_for, 0) << "a card that rests takes nothing from its inputs";
  start_card_input();
  pc::Nanos before = m.clock.now();
  m.idle();
  EXPECT_EQ(m.clock.now(), before);
  EXPECT_GT(host.asked_for, 0);
  EXPECT_LE(host.asked_for, 1024);
  ASSERT_EQ(dos_kbhit(), 1) << "the key is there before the time moves on";
  EXPECT_EQ(dos_getch(), 'q');
  host.stalled = false;
  while (m.sound_blaster.transferring()) m.idle();
  EXPECT_GE(m.clock.now(), before + 127 * pc::NS_PER_MS) << "then the block is taken at its time";
  dos_attach(nullptr);
}

// Fallen far behind the host clock while the card captures, the machine does not skip ahead (the
// card would lose what it has to take, or the program a block to serve) but catches up by
// running, event after event as in fast mode. With the card at rest it skips.
TEST(MachineRealtime, AHostFallenBehindIsCaughtUpWithByRunningWhileTheCardCaptures) {
  StalledHost host;
  host.stalled = false;
  pc::MachineConfig config;
  config.pacing = pc::Pacing::Realtime;
  pc::Machine m(config, &host);
  host.machine = &m;
  dos_attach(&m);
  dos_reset();
  start_card_input();
  pc::Nanos before = m.clock.now();
  host.now += 10 * pc::NS_PER_S;
  for (int i = 0; i < 2000; ++i) inportb(0x80);  // enough for the machine to look at the host clock again
  EXPECT_LE(m.clock.now(), before + 3 * pc::NS_PER_MS) << "virtual time skipped while the card captured";
  while (m.sound_blaster.transferring()) m.idle();
  EXPECT_EQ(m.clock.now(), m.sound_blaster.last_block_start() + 128 * pc::NS_PER_MS) << "a wait runs to the block's end";
  for (int i = 0; i < 10; ++i) m.idle();
  EXPECT_LE(m.clock.now(), before + pc::NS_PER_S) << "nor while the program has the block to serve";
  outportb(0x226, 1);  // the card reset: at rest
  outportb(0x226, 0);
  m.idle();
  EXPECT_GE(m.clock.now(), host.now - 100 * pc::NS_PER_MS) << "a card at rest loses nothing by a skip";
  dos_attach(nullptr);
}

}  // namespace
