// How a run of the real binary ends: a quit signal in every state, a stalled FIFO input (by a
// signal or the window closed), a fast run that ends by itself once nothing more can happen, and
// a run in real time at the end of its file when nothing watches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/tone_probe.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
// Last: Xlib's macros (None, Bool) would break what comes after them.
#include "tests/support/x_server.h"

namespace {

const char BANNER[] = "You have been using TONESCAN";

struct StateCase {
  const char* name;
  const char* keys;
  int signal_number;
};

// One key script per state, each leaving the program waiting there when the signal comes.
const StateCase STATES[] = {
    {"main_screen", "", SIGTERM},
    {"rate_dialog", "R 2", SIGTERM},
    {"number_dialog", "I \"12\"", SIGHUP},
    {"settings_prompt", "S", SIGINT},
    {"export_prompt", "<Space> <Enter>", SIGTERM},
    {"message_box", "<Space> <Enter> \"spectrum.txt\" <Enter>", SIGHUP},
    {"tone_chooser", "A <Up>", SIGINT},
    {"frozen", "<Space> <Right>", SIGTERM},
    {"help_page", "H", SIGHUP},
    {"dialling", "I \"1234567890\" <Enter> <Tab>", SIGINT},
    {"tone_sounding", "A <Up> <Enter>", SIGTERM},
    {"logging_in_dtmf_mode", "D G", SIGHUP},
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class QuitSignal : public testing::TestWithParam<StateCase> {};

TEST_P(QuitSignal, EndsThroughTheNormalShutdownAtOnce) {
  const StateCase& c = GetParam();
  test_support::TempDir dir;
  // A long dialling unit (1 s per third of a digit), so the dialling still runs at the signal.
  test_support::write_file("tonescan.ini", "DTMF delay (100 - 1000 ms): 3000\r\n");
  constexpr int AFTER_MS = 1500;
  auto run = test_support::run_tonescan_signalled(
      {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:sine:1000@-20", std::string("TONESCAN_KEYS=") + c.keys},
      dir.path(), c.signal_number, AFTER_MS);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(BANNER), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.elapsed_ms, AFTER_MS + 1200) << "the program waited on after the signal";
  if (std::string(c.name) == "settings_prompt") {
    EXPECT_EQ(test_support::read_file("tonescan.ini"), "DTMF delay (100 - 1000 ms): 3000\r\n")
        << "the prompt was cancelled, as Esc cancels it";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryState, QuitSignal, testing::ValuesIn(STATES),
                         [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The run ended at once (within `within_ms` of its start) through the normal shutdown, saying
// `err` and nothing else on standard error.
void expect_prompt_normal_shutdown_after(const test_support::ProgramRun& run, const std::string& err, int within_ms) {
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(BANNER), std::string::npos);
  EXPECT_EQ(run.err, err);
  EXPECT_LT(run.elapsed_ms, within_ms);
}

// Runs the binary with its window on `server` and closes the window once `after_ms` of real time
// have passed, as its close button does (or destroys it from another client); *closed tells
// whether there was a window to close.
test_support::ProgramRun run_closing_window(std::vector<std::string> env, const std::string& dir,
                                            const test_support::XServer& server, int after_ms, bool* closed,
                                            bool destroy = false) {
  env.insert(env.end(),
             {"TONESCAN_DISPLAY=window", "DISPLAY=" + server.display(), "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    *closed = destroy ? test_support::destroy_window_named(server.display(), "tonescan", 10000)
                      : test_support::close_window_named(server.display(), "tonescan", 10000);
  });
  auto run = test_support::run_tonescan({}, env, dir, 20);
  closer.join();
  return run;
}

// A window another program destroys (xdotool windowclose) ends the run as a close does: the normal
// shutdown, its banner and the exit screenshot, status 0, one line that says what happened.
TEST(QuitRequest, TheWindowDestroyedByAnotherProgramEndsTheRunAsACloseDoes) {
  test_support::XServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  test_support::TempDir dir;
  bool destroyed = false;
  auto run = run_closing_window({"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:demo", "TONESCAN_SCREENSHOT=shot.png"},
                                dir.path(), server, 1500, &destroyed, true);
  ASSERT_TRUE(destroyed) << "no window to destroy";
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "tonescan: the window was destroyed by another program: the run ends\n");
  EXPECT_NE(run.out.find(BANNER), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/shot.png"));
}

// The X server going away under the window (it was shut down, a remote session dropped) ends the
// run as closing the window does: through the normal shutdown, the output file closed whole.
TEST(QuitRequest, TheDisplayGoneEndsTheRunThroughTheNormalShutdown) {
  test_support::XServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  test_support::TempDir dir;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    server.stop();
  });
  auto run = test_support::run_tonescan(
      {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:demo", "TONESCAN_OUTPUT=file:fm.wav",
           "TONESCAN_KEYS=+30s <Esc>", "TONESCAN_DISPLAY=window", "DISPLAY=" + server.display(),
           "DBUS_SESSION_BUS_ADDRESS=disabled:"},
      dir.path(), 20);
  stopper.join();
  expect_prompt_normal_shutdown_after(run, "tonescan: the connection to the display was lost: the run ends\n", 5000);
  SF_INFO info{};
  SNDFILE* wav = sf_open((dir.path() + "/fm.wav").c_str(), SFM_READ, &info);
  ASSERT_TRUE(wav);
  sf_close(wav);
  EXPECT_GT(info.frames, info.samplerate * 3 / 2) << "the header was finished at the end, not a second before";
}

// A FIFO holding the first `sent` bytes of `bytes`, with a writer that stays, so that the reader
// never sees the end; the writer's descriptor.
int stalled_fifo(const std::string& name, const std::string& bytes, size_t sent) {
  EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
  int fifo = open(name.c_str(), O_RDWR);
  EXPECT_GE(fifo, 0);
  EXPECT_EQ(write(fifo, bytes.data(), sent), static_cast<ssize_t>(sent));
  return fifo;
}

void expect_prompt_normal_shutdown(const test_support::ProgramRun& run) {
  expect_prompt_normal_shutdown_after(run, "", 3500);
}

// A WAV header that promises a minute of audio, then half a second of it: the writer stalls. A
// quit signal, or closing the window (where Xvfb can show one), ends the run all the same.
TEST(QuitRequest, EndsARunWhoseFifoInputStalls) {
  test_support::XServer server;
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::write_audio("whole.wav", 8000, 1, test_support::sine(8000, 1000, 0.5, 60),
                                        SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::string wav = test_support::read_file("whole.wav");
  std::vector<bool> ways = {false};  // by a signal
  if (server.running()) ways.push_back(true);  // by closing the window
  for (bool window : ways) {
    for (const char* speed : {"realtime", "fast"}) {
      std::string name = std::string(window ? "window-" : "signal-") + speed + ".wav";
      SCOPED_TRACE(name);
      int fifo = stalled_fifo(name, wav, 44 + 8000);
      std::vector<std::string> env = {std::string("TONESCAN_SPEED=") + speed, "TONESCAN_INPUT=file:" + name};
      bool closed = true;
      // By 1.5 s the read has stalled.
      auto run = window ? run_closing_window(env, dir.path(), server, 1500, &closed)
                        : test_support::run_tonescan_signalled({}, env, dir.path(), SIGTERM, 1500);
      close(fifo);
      EXPECT_TRUE(closed) << "no window named tonescan";
      expect_prompt_normal_shutdown(run);
    }
  }
}

// The same for a FLAC stream, which is read through a replay of its first bytes: the stalled read
// is let go as the library's own pipe reads are.
TEST(QuitRequest, EndsARunWhoseFlacFifoStalls) {
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::write_audio("whole.flac", 8000, 1, test_support::sine(8000, 1000, 0.5, 60),
                                        SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  std::string flac = test_support::read_file("whole.flac");
  int fifo = stalled_fifo("stalls.flac", flac, flac.size() / 120);  // about half a second
  auto run = test_support::run_tonescan_signalled(
      {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=file:stalls.flac"}, dir.path(), SIGTERM, 1500);
  close(fifo);
  expect_prompt_normal_shutdown(run);
}

// A quit request while the program still waits for its input to begin (a FIFO that nobody opened
// for writing yet, or whose writer stalls within the first bytes) ends it at once: a request
// granted, said in one line, not an unreadable input.
TEST(QuitRequest, EndsAWaitForTheInputToBegin) {
  struct Case {
    const char* fifo;
    const char* first_bytes;  // null: no writer
  };
  const Case cases[] = {{"unopened", nullptr}, {"silent", ""}, {"flac_begun", "fL"}, {"wav_begun", "RIFF\x24\x08"}};
  test_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    int writer = -1;
    if (c.first_bytes) {
      writer = stalled_fifo(c.fifo, c.first_bytes, std::strlen(c.first_bytes));
    } else {
      EXPECT_EQ(mkfifo(c.fifo, 0600), 0);
    }
    auto run = test_support::run_tonescan_signalled(
        {}, {"TONESCAN_SPEED=fast", std::string("TONESCAN_INPUT=file:") + c.fifo}, dir.path(), SIGTERM, 700);
    if (writer >= 0) close(writer);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "tonescan: quit before the input began: nothing was run\n");
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.elapsed_ms, 2500);
  }
}

// Audio on standard input, by its path or as "-", is read as audio only, not also as keys from a
// terminal.
TEST(StandardInput, CarriesTheAudioInputWholeAndNoKeys) {
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::write_audio("tone.wav", 8000, 1, test_support::sine(8000, 1000, 0.5, 2),
                                        SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  for (const char* name : {"/dev/stdin", "-"}) {
    SCOPED_TRACE(name);
    auto run = test_support::run_tonescan_reading(
        {}, {"TONESCAN_SPEED=fast", std::string("TONESCAN_INPUT=file:") + name}, dir.path(),
        "tone.wav");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "tonescan: the input file has ended: the run ends\n");
  }
}

struct FastEnding {
  const char* name;
  const char* input;
  const char* keys;
  const char* why;
};

const char SPENT[] = "tonescan: the key script is spent and no terminal can give keys: the run ends\n";
const char FILE_ENDED[] = "tonescan: the input file has ended: the run ends\n";
const char NOT_READ[] =
    "tonescan: the key script is spent, no terminal can give keys and the input file is no longer read: the run ends\n";

// Fast runs with no terminal: each ends by itself, through the normal shutdown, with one line.
const FastEnding FAST_ENDINGS[] = {
    {"file_played_through", "file:tone.wav", "D G", FILE_ENDED},
    {"file_frozen", "file:tone.wav", "<Space>", NOT_READ},
    {"file_in_a_dialog", "file:tone.wav", "R", NOT_READ},
    {"looped_file", "file:tone.wav,loop", "+1s", SPENT},
    {"generator_after_a_closing_wait", "gen:sine:1000@-20", "D +5s", SPENT},
    {"no_input_no_keys", "none", "", SPENT},
    {"rate_dialog", "gen:sine:1000@-20", "R 5", SPENT},
    {"settings_prompt", "gen:sine:1000@-20", "S", SPENT},
    {"tone_chooser", "gen:sine:1000@-20", "A <Up>", SPENT},
    {"message_box_that_took_the_last_key", "gen:sine:1000@-20", "<Space> <Enter> \"spectrum.txt\" <Enter> +1s <Esc>",
     SPENT},
    {"after_a_break_in_a_dialog", "gen:sine:1000@-20", "I <Break>", SPENT},
};

void PrintTo(const FastEnding& c, std::ostream* os) { *os << c.name; }

class FastRunEnd : public testing::TestWithParam<FastEnding> {};

TEST_P(FastRunEnd, EndsThroughTheNormalShutdownAndSaysWhy) {
  const FastEnding& c = GetParam();
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::write_audio("tone.wav", 8000, 1, test_support::sine(8000, 1000, 0.5, 3)));
  for (const char* card : {"-C0", "-C1"}) {
    auto run = test_support::run_tonescan(
        {card}, {"TONESCAN_SPEED=fast", std::string("TONESCAN_INPUT=") + c.input, std::string("TONESCAN_KEYS=") + c.keys},
        dir.path(), 60);
    EXPECT_EQ(run.exit_code, 0) << card << " " << run.err;
    EXPECT_NE(run.out.find(BANNER), std::string::npos) << card;
    EXPECT_EQ(run.err, c.why) << card;
  }
  EXPECT_FALSE(std::filesystem::exists("tonescan.ini")) << "a dialog left open is cancelled, not confirmed";
}

INSTANTIATE_TEST_SUITE_P(EveryWait, FastRunEnd, testing::ValuesIn(FAST_ENDINGS),
                         [](const testing::TestParamInfo<FastEnding>& info) { return std::string(info.param.name); });

// In real time with nothing to watch the run (no window, no screenshot), the end of a file ends
// it as in fast mode; with a screenshot to take or a window to show, it goes on until it is asked
// to end.
TEST(RealtimeRunEnd, AFileThatEndsEndsARunNobodyWatches) {
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::write_audio("tone.wav", 8000, 1, test_support::sine(8000, 1000, 0.5, 1)));
  for (const char* card : {"-C0", "-C1"}) {
    auto run = test_support::run_tonescan({card}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=file:tone.wav"},
                                          dir.path(), 20);
    EXPECT_EQ(run.exit_code, 0) << card << " " << run.err;
    EXPECT_NE(run.out.find(BANNER), std::string::npos) << card;
    EXPECT_EQ(run.err, FILE_ENDED) << card;
    EXPECT_LT(run.elapsed_ms, 10000) << card;
  }
}

TEST(RealtimeRunEnd, AFileThatEndsLeavesARunSomeoneWatchesGoingOn) {
  test_support::TempDir dir;
  ASSERT_TRUE(test_support::write_audio("tone.wav", 8000, 1, test_support::sine(8000, 1000, 0.5, 1)));
  const std::vector<std::string> env = {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=file:tone.wav"};
  auto shot = test_support::run_tonescan_signalled({}, test_support::with(env, "TONESCAN_SCREENSHOT=shot.png"),
                                                   dir.path(), SIGTERM, 2500);
  EXPECT_EQ(shot.exit_code, 0) << shot.err;
  EXPECT_EQ(shot.err, "") << "the run ended before the signal";
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/shot.png"));
  test_support::XServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  bool closed = false;
  auto window = run_closing_window(env, dir.path(), server, 2500, &closed);
  EXPECT_TRUE(closed) << "the window was gone before it was closed";
  EXPECT_EQ(window.exit_code, 0) << window.err;
  EXPECT_EQ(window.err, "");
}

// A break taken while a dialog is open is kept: the run ends as the dialog closes, not when
// the script is spent.
TEST(CtrlBreak, TakenInsideADialogEndsTheRunWhenTheDialogCloses) {
  test_support::TempDir dir;
  auto run = test_support::run_tonescan(
      {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@-20", "TONESCAN_KEYS=R <Break> <Enter> +5s"},
      dir.path(), 60);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find(BANNER), std::string::npos);
  EXPECT_EQ(run.err, "") << "the break was lost";
}

// The box waits 3 s of virtual time: an Esc 2.9 s after it opened only closes it; one at 3.1 s
// finds it closed and quits.
TEST(MessageBox, WaitsThreeSecondsOfVirtualTime) {
  test_support::TempDir dir;
  for (auto [wait, err] : {std::pair{"+2900ms", SPENT}, std::pair{"+3100ms", ""}}) {
    auto run = test_support::run_tonescan(
        {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@-20",
             std::string("TONESCAN_KEYS=<Space> <Enter> \"spectrum.txt\" <Enter> ") + wait + " <Esc>"},
        dir.path(), 60);
    EXPECT_EQ(run.exit_code, 0) << wait;
    EXPECT_EQ(run.err, err) << wait;
  }
}

TEST(KeyScriptE2e, WaitsThatCannotBeHeldAreRefused) {
  test_support::TempDir dir;
  for (const char* keys : {"+nans", "+infs", "+1e12s", "+9e9s +9e9s", "+2e9s +2e9s", "+-1s"}) {
    auto run = test_support::run_tonescan({}, {"TONESCAN_SPEED=fast", std::string("TONESCAN_KEYS=D ") + keys},
                                          dir.path(), 60);
    EXPECT_EQ(run.exit_code, 2) << keys;
    EXPECT_EQ(run.err.rfind("tonescan: TONESCAN_KEYS: bad wait", 0), 0u) << keys << ": " << run.err;
    EXPECT_EQ(run.out, "") << keys;
  }
}

}  // namespace
