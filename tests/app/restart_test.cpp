// The program brought up a second time in the same process must show and log, byte for byte,
// what it did the first time: a module whose state outlives its run (a reset missing from the
// registry, state_registry.h) shows here.
#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/in_process_program.h"
#include "tests/support/temp_dir.h"

namespace {

using in_process::Key;

struct Step {
  int pass;  // typed before this pass
  std::vector<Key> keys;
};

Key ch(char c) { return Key{pc::SCAN_SPACE, static_cast<uint8_t>(c)}; }

// Every mode the program has state for: DTMF with the log, CTCSS with the log, a frozen spectrum
// with the cursor, peak, mono, the mixer, the help pages, a view change, then the exit.
const std::vector<Step> SCRIPT = {
    {5, {ch('D'), ch('G')}},
    {120, {ch('G'), ch('D')}},
    {125, {ch('T'), ch('G')}},
    {170, {ch('G'), ch('T')}},
    {175, {ch(' '), Key{pc::SCAN_RIGHT, 0}, Key{pc::SCAN_RIGHT, 0}, Key{pc::SCAN_END, 0}}},
    {180, {ch(' '), ch('P'), ch('C'), ch('('), ch(']')}},
    {190, {ch('H'), ch('f'), ch('>')}},
    {200, {ch('H'), ch('H'), ch('C')}},
    {215, {Key{pc::SCAN_ESC, 27}}},
};

struct Session {
  std::vector<size_t> screens;  // a hash of the frame after every pass
  std::vector<uint8_t> last_frame;
  std::string log, console;
  int exit_code = -1;
};

Session run_session() {
  test_support::TempDir dir;
  Session session;
  in_process::Program program(pc::CardModel::Sb16, "gen:dtmf:159#@-10/100/60+sine:100.0@-20+noise:-50");
  std::tm start{};
  start.tm_year = 1997 - 1900;
  start.tm_mon = 11;
  start.tm_mday = 21;
  start.tm_hour = 14;
  start.tm_min = 30;
  start.tm_isdst = -1;
  dos_set_clock(start);
  EXPECT_TRUE(program.start({"-C1"})) << program.console();
  std::vector<uint8_t> frame(pc::SCREEN_WIDTH * pc::SCREEN_HEIGHT);
  size_t next = 0;
  for (int pass = 0; pass < 300; ++pass) {
    for (; next < SCRIPT.size() && SCRIPT[next].pass == pass; ++next) {
      for (Key key : SCRIPT[next].keys) program.type(key);
    }
    bool more = program.pass();
    program.machine().vga.render_indices(frame.data());
    std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
    session.screens.push_back(std::hash<std::string_view>{}(bytes));
    if (!more) break;
  }
  session.last_frame = frame;
  program.shut_down();
  session.log = test_support::read_file(dir.path() + "/tonescan.log");
  session.console = program.console();
  session.exit_code = program.exit_code();
  return session;
}

TEST(Restart, ASecondRunInTheSameProcessShowsAndLogsWhatTheFirstDid) {
  Session first = run_session();
  Session second = run_session();
  ASSERT_FALSE(first.log.empty()) << "the script logs digits and tones";
  EXPECT_EQ(second.exit_code, first.exit_code);
  EXPECT_EQ(second.console, first.console);
  EXPECT_EQ(second.log, first.log);
  ASSERT_EQ(second.screens.size(), first.screens.size());
  for (size_t pass = 0; pass < first.screens.size(); ++pass) {
    EXPECT_EQ(second.screens[pass], first.screens[pass]) << "the screen after pass " << pass;
  }
  EXPECT_EQ(second.last_frame, first.last_frame);
}

}  // namespace
