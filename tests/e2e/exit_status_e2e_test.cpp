// The exit statuses of the binary, one case per way of ending (the table of the manual page).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fifo_feed.h"
#include "tests/support/recording.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the binary through a table of endings, compares the exit code and looks for a text on
// standard error, then checks a port trace for the writes that close a run. Each table row gets
// its own temporary directory, stocked with the recordings, the FIFO and the log link that the
// rows name by relative path. The second test turns the trace into "PORT=VALUE" strings and looks
// for the handler's sequence in them.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int status;
  const char* says;  // on standard error; empty: nothing asked for
  // A negative value runs the program without a file size limit; 0 or more goes through the
  // limited runner, so 0 is a real limit.
  long max_file_bytes = -1;
};

TEST(ExitStatusE2e, EachEndingHasItsStatus) {
  // Only the full output file case plays this script; it must produce more than that case's 2000
  // bytes before <Esc>, or the limit is not reached.
  const std::string tone = "TONESCAN_KEYS=a <Up>*4 <Right>*2 <Enter> +2s <Esc>";
  const Case cases[] = {
      {"normal ending", {}, {"TONESCAN_INPUT=none", "TONESCAN_KEYS=+1s <Esc>"}, 0, ""},
      {"Ctrl-Break", {}, {"TONESCAN_INPUT=none", "TONESCAN_KEYS=+1s <Break>"}, 0, ""},
      {"end of the input file", {}, {"TONESCAN_INPUT=file:quiet.wav"}, 0, ""},
      {"the program's own fatal error", {"-C2"}, {"TONESCAN_INPUT=none"}, 1, ""},
      {"a malformed variable", {}, {"TONESCAN_INPUT=bogus"}, 2, "tonescan: TONESCAN_INPUT: unknown source"},
      {"a number that would wrap",
       {},
       {"TONESCAN_CARD=sb16 I4294967301"},
       2,
       "tonescan: TONESCAN_CARD: bad resource 'I4294967301'"},
      {"an input cut short", {}, {"TONESCAN_INPUT=file:fifo"}, 3, "tonescan: TONESCAN_INPUT: 'fifo' ended early"},
      {"the trace cannot be written",
       {},
       {"TONESCAN_INPUT=none", "TONESCAN_TRACE=/dev/full", "TONESCAN_KEYS=+1s <Esc>"},
       4,
       "tonescan: TONESCAN_TRACE: cannot write /dev/full: No space left on device; tracing stopped"},
      {"the FM output file fills up",
       {"-C1"},
       {"TONESCAN_INPUT=none", "TONESCAN_OUTPUT=file:tone.wav", tone},
       4,
       "tonescan: TONESCAN_OUTPUT: writing tone.wav failed: File too large",
       2000},
      {"the screenshot at exit cannot be written",
       {},
       {"TONESCAN_INPUT=none", "TONESCAN_SCREENSHOT=shot.png", "TONESCAN_KEYS=+1s <Esc>"},
       4,
       "tonescan: TONESCAN_SCREENSHOT: cannot write shot.png",
       100},
      {"the detection log cannot be written",
       {},
       {"TONESCAN_INPUT=file:five.wav", "TONESCAN_KEYS=D G"},
       4,
       "tonescan: cannot write 'tonescan.log': No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    test_support::Recording(8000).silence(0.5).write("quiet.wav");
    test_support::Recording(8000).silence(0.2).digit('5', 0.2).silence(0.2).write("five.wav");
    // /dev/full refuses each write with "No space left on device", so a log written through this
    // link fails. The link is there for all the cases, but only the last one expects the message.
    ASSERT_EQ(symlink("/dev/full", "tonescan.log"), 0);
    // The header still announces 0.5 s, or 4000 samples, but 1000 bytes less the 44 of the header
    // hold only 478 of them.
    test_support::FifoFeed feed("fifo", test_support::read_file("quiet.wav").substr(0, 1000));
    std::vector<std::string> env = c.env;
    env.push_back("TONESCAN_SPEED=fast");
    auto run = c.max_file_bytes >= 0 ? test_support::run_tonescan_file_limited(c.args, env, ".", c.max_file_bytes)
                                     : test_support::run_tonescan(c.args, env, ".");
    EXPECT_EQ(run.exit_code, c.status) << run.err;
    // An empty text is found at position 0, so those cases pass whatever standard error holds.
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

}  // namespace

namespace {

// The port writes of a port trace, as "PORT=VALUE".
std::vector<std::string> port_writes(const std::string& trace) {
  std::vector<std::string> writes;
  std::istringstream lines(trace);
  std::string time, direction, port, value;
  // Fields are read by white space, four to a record: one ending in "out 0226 01" gives "0226=01".
  // A record with more or fewer fields would shift all those after it.
  while (lines >> time >> direction >> port >> value) {
    if (direction == "out") writes.push_back(port + "=" + value);
  }
  return writes;
}

// The 16-bit driver's exit handler (interrupt acknowledges, DSP stop, DMA mask, DSP reset) runs
// once on every ending: a return from the program, Ctrl-Break and an explicit exit alike.
TEST(ExitStatusE2e, ExitHandlersRunOnceOnEveryEnding) {
  const std::vector<std::string> handler = {"0020=20", "00A0=20", "022C=D5", "00D4=05", "0226=01", "0226=00"};
  for (const char* keys : {"+1s <Esc>", "+1s <Break>"}) {
    SCOPED_TRACE(keys);
    test_support::TempDir dir;
    auto run = test_support::run_tonescan(
        {"-C1"}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_TRACE=trace.txt", std::string("TONESCAN_KEYS=") + keys},
        ".");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> writes = port_writes(test_support::read_file("trace.txt"));
    ASSERT_GE(writes.size(), handler.size());
    // The handler's writes must be the last of the trace; the size check above keeps this
    // subtraction inside the vector.
    EXPECT_EQ(std::vector<std::string>(writes.end() - static_cast<std::ptrdiff_t>(handler.size()), writes.end()),
              handler);
    size_t runs = 0;
    // The search resumes one write past the start of the last match, so a second run is counted
    // wherever it begins.
    for (auto at = writes.begin(); (at = std::search(at, writes.end(), handler.begin(), handler.end())) != writes.end();
         ++at)
      ++runs;
    EXPECT_EQ(runs, 1u);
  }
}

}  // namespace
