// What the binary says around the program: --help and --version, warnings about the
// environment, and errors that quote what was given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fifo_feed.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::run_tonescan;

using test_support::FAST;
using test_support::with;

// The run passes only if --help wins over a script that is ready to quit: the usage text comes out
// with status 0, while the exit banner and tonescan.ini, the traces of a real run, stay absent.
TEST(HostOptions, HelpListsSwitchesAndEveryVariableBeforeThePcStarts) {
  test_support::TempDir dir;
  // A key script that would end the run if the program started: it must not be touched.
  auto run = run_tonescan({"--help"}, with(FAST, "TONESCAN_KEYS=<Esc>"), dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // rfind with position 0 can match only at the very start, so this is a prefix test; text printed
  // ahead of the usage line fails it.
  EXPECT_EQ(run.out.rfind("Usage: tonescan ", 0), 0u) << run.out;
  // The blank after each variable name makes the whole name count: "TONESCAN_CARD " would not be
  // satisfied by a help text that listed only TONESCAN_CARDS.
  for (const char* item : {"-Cnumber selects the soundcard (0=SB, 1=SB16).", "-? or -H displays this message.",
                           "TONESCAN_SPEED ", "TONESCAN_INPUT ", "TONESCAN_OUTPUT ", "TONESCAN_CARD ",
                           "TONESCAN_DISPLAY ", "TONESCAN_SCREENSHOT ", "TONESCAN_KEYS ", "TONESCAN_CLOCK ",
                           "TONESCAN_TRACE ", "tonescan batch --help", "man tonescan"})
    EXPECT_NE(run.out.find(item), std::string::npos) << item;
  EXPECT_EQ(run.out.find("You have been using"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/tonescan.ini"));
}

// Both streams are compared whole, so a banner, a warning or a second line would fail the test as
// surely as a wrong number.
TEST(HostOptions, VersionPrintsTheVersionOnly) {
  test_support::TempDir dir;
  auto run = run_tonescan({"--version"}, FAST, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "tonescan 1.10\n");
  EXPECT_EQ(run.err, "");
}

// The misspellings cover a letter too many inside the name, two letters swapped and a letter added
// at the end. Each must yield exactly one warning line and still leave the run to finish with
// status 0.
TEST(HostOptions, AnUnknownVariableIsNamedWithTheClosestKnownOnes) {
  test_support::TempDir dir;
  const struct {
    const char* variable;
    const char* line;
  } cases[] = {
      {"TONESCAN_SPEEED=fast", "tonescan: warning: unknown variable TONESCAN_SPEEED is ignored (did you mean TONESCAN_SPEED?)\n"},
      {"TONESCAN_INPTU=none", "tonescan: warning: unknown variable TONESCAN_INPTU is ignored (did you mean TONESCAN_INPUT?)\n"},
      {"TONESCAN_CARDS=sb16", "tonescan: warning: unknown variable TONESCAN_CARDS is ignored (did you mean TONESCAN_CARD?)\n"},
  };
  for (const auto& c : cases) {
    auto run = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), c.variable), dir.path());
    EXPECT_EQ(run.exit_code, 0) << c.variable;
    EXPECT_EQ(run.err, c.line);
  }
  // This name has the program's prefix but is no setting of the program, so it must pass without
  // the warning that the names above get.
  auto quiet = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), "TONESCAN_JOBS=4"), dir.path());
  EXPECT_EQ(quiet.err, "") << "the test script's own variable";
}

// The program's last line (the exit banner) has no newline: on a terminal the host ends it, so a
// shell's prompt starts a line of its own; through a pipe the bytes stay as the program wrote them.
TEST(HostMessages, TheProgramsLastLineIsEndedOnATerminalOnly) {
  test_support::TempDir dir;
  const std::vector<std::string> env = with(FAST, "TONESCAN_KEYS=<Esc>");
  const std::string last = "Spectrum analyser, DTMF and CTCSS decoder on an emulated PC.";
  auto terminal = test_support::run_tonescan_on_terminal({}, env, dir.path());
  EXPECT_EQ(terminal.exit_code, 0);
  // The size is asserted first because the subtraction below is unsigned: with a shorter output it
  // would wrap to a huge position and substr would throw. The 2 extra bytes are the "\r\n" in
  // which a terminal, by default, passes on a newline.
  ASSERT_GE(terminal.out.size(), last.size() + 2) << terminal.out;
  EXPECT_EQ(terminal.out.substr(terminal.out.size() - last.size() - 2), last + "\r\n");
  auto piped = run_tonescan({}, env, dir.path());
  EXPECT_EQ(piped.exit_code, 0);
  ASSERT_GE(piped.out.size(), last.size());
  // Taking exactly last.size() bytes from the end also catches an added newline: it would shift
  // the slice by one and drop the first letter of the sentence.
  EXPECT_EQ(piped.out.substr(piped.out.size() - last.size()), last) << "the pipe got a byte the program did not write";
}

// The level +10 lies above 0 dBFS, the highest allowed. The message has to carry the full input
// value first and then just the rejected part, with its plus sign kept.
TEST(HostMessages, AGeneratorErrorQuotesTheValueAsGiven) {
  test_support::TempDir dir;
  auto run = run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@+10"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "tonescan: TONESCAN_INPUT: gen:sine:1000@+10: bad level '+10' (dBFS, 0 or below)\n");
}

// Realtime defaults where nothing can be had: the sound library is made to fail loudly (a card
// that is not there) and the display driver to complain about its missing runtime directory.
const std::vector<std::string> NOTHING_THERE = {"TONESCAN_INPUT=", "TONESCAN_OUTPUT=", "TONESCAN_DISPLAY=",
                                                "SDL_AUDIODRIVER=alsa", "ALSA_CARD=99", "SDL_VIDEODRIVER=wayland",
                                                "TONESCAN_KEYS=+300ms <Esc>"};

TEST(HostMessages, EachDefaultThatFallsBackIsSaidOnceInOurWordsAlone) {
  test_support::TempDir dir;
  auto run = run_tonescan({}, NOTHING_THERE, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  // Comparing the whole of standard error checks several rules at once: the order input, display,
  // output, each notice appearing once, and no line from the sound or display libraries getting
  // through.
  EXPECT_EQ(run.err,
            "tonescan: no capture device: the demonstration signal plays (choose an input with TONESCAN_INPUT, "
            "e.g. file:PATH)\n"
            "tonescan: no display: running without a window (Q, Esc or Ctrl-C quits)\n"
            "tonescan: no audio output device: FM tones are not heard (TONESCAN_OUTPUT=file:PATH.wav writes them)\n");
  EXPECT_NE(run.out.find("You have been using"), std::string::npos);
}

// Works in two steps: first only the input is chosen, so only the capture notice must vanish; then
// input, output and display are all chosen as none, and nothing at all may be said.
TEST(HostMessages, NothingIsSaidForWhatTheUserChose) {
  test_support::TempDir dir;
  std::vector<std::string> env = NOTHING_THERE;
  // Replaces by position, so TONESCAN_INPUT has to stay the first entry of NOTHING_THERE; with
  // another entry in front, this would overwrite that one and leave the input as it was.
  env[0] = "TONESCAN_INPUT=none";
  auto run = run_tonescan({}, env, dir.path());
  // Only the word "capture" is looked for, since the display and the output still fall back here
  // and may report it.
  EXPECT_EQ(run.err.find("capture"), std::string::npos) << run.err;
  run = run_tonescan({}, {"TONESCAN_INPUT=none", "TONESCAN_OUTPUT=none", "TONESCAN_DISPLAY=none",
                          "SDL_AUDIODRIVER=alsa", "ALSA_CARD=99", "TONESCAN_KEYS=+300ms <Esc>"},
                     dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
}

// The counterpart of the fallback test: a window asked for by name is not quietly dropped but
// refused with status 2. SDL's offscreen and dummy drivers start without any screen, so a driver
// that merely initialises must not count as a display.
TEST(HostMessages, AWindowAskedForWhereNoneCanOpenIsAnError) {
  test_support::TempDir dir;
  for (const char* driver : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEODRIVER=dummy", "SDL_VIDEODRIVER=wayland"}) {
    auto run = run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "TONESCAN_DISPLAY=window", driver,
                                 "TONESCAN_KEYS=<Esc>"},
                            dir.path());
    EXPECT_EQ(run.exit_code, 2) << driver;
    EXPECT_EQ(run.out, "") << driver;
    EXPECT_EQ(run.err,
              "tonescan: TONESCAN_DISPLAY=window: no display to open a window on (set DISPLAY or WAYLAND_DISPLAY, "
              "or use none)\n")
        << driver;
  }
}

// A display named but out of reach (a session's DISPLAY left set over ssh, a server that has
// gone) is named back, as asked for and as the default that falls back.
TEST(HostMessages, ADisplayThatCannotBeReachedIsNamed) {
  test_support::TempDir dir;
  // The test relies on no X server answering as display 4095 on the machine that runs it.
  const std::vector<std::string> env = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=none", "DISPLAY=:4095",
                                        "TONESCAN_KEYS=<Esc>"};
  auto asked = run_tonescan({}, with(env, "TONESCAN_DISPLAY=window"), dir.path());
  EXPECT_EQ(asked.exit_code, 2);
  EXPECT_EQ(asked.err,
            "tonescan: TONESCAN_DISPLAY=window: cannot reach the display DISPLAY=:4095 (is it running?), or use none\n");
  // With the same unreachable display but no window demanded, the run goes on and ends with status
  // 0; only the wording after the display's name differs.
  auto fallen_back = run_tonescan({}, with(env, "TONESCAN_DISPLAY="), dir.path());
  EXPECT_EQ(fallen_back.exit_code, 0);
  EXPECT_EQ(fallen_back.err,
            "tonescan: cannot reach the display DISPLAY=:4095: running without a window (Q, Esc or Ctrl-C quits)\n");
}

TEST(HostMessages, AnUnwritableScreenshotPathStopsTheRunBeforeItStarts) {
  test_support::TempDir dir;
  // Created by a relative path, while the program is started in dir.path(); both must be the same
  // place, so the test needs TempDir's directory to be the current one.
  std::filesystem::create_directory("shots");
  const struct {
    const char* path;
    const char* line;
  } cases[] = {
      {"no-such-dir/shot.png", "tonescan: TONESCAN_SCREENSHOT: cannot write no-such-dir/shot.png: No such file or directory\n"},
      {"shots", "tonescan: TONESCAN_SCREENSHOT: cannot write shots: Is a directory\n"},
  };
  // One path fails for its missing parent directory, the other for being a directory itself. Each
  // must give the system's own reason, before anything reaches standard output.
  for (const auto& c : cases) {
    auto run = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), std::string("TONESCAN_SCREENSHOT=") + c.path),
                            dir.path());
    EXPECT_EQ(run.exit_code, 2) << c.path;
    EXPECT_EQ(run.out, "") << "the program never started";
    EXPECT_EQ(run.err, c.line);
  }
  // The counter-check: a new file in an existing directory is accepted and written. Without it, a
  // program that refused every path would pass the loop above.
  auto run = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), "TONESCAN_SCREENSHOT=shots/new.png"), dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists("shots/new.png"));
  // A later configuration error stops the run after the probe.
  run = run_tonescan({}, with(with(FAST, "TONESCAN_TRACE=no-such-dir/trace"), "TONESCAN_SCREENSHOT=shots/never.png"),
                     dir.path());
  // Status 2 here comes from the trace path, whose directory does not exist; the screenshot path
  // alone is a good one, as the run before showed.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists("shots/never.png")) << "the probe leaves no file behind";
}

// A port trace or a screenshot named as a FIFO goes to the program reading it; with none reading,
// the run is refused at once instead of waiting for a reader.
TEST(HostMessages, ATraceOrScreenshotFifoFeedsItsReaderOrIsRefusedWithoutOne) {
  test_support::TempDir dir;
  ASSERT_EQ(mkfifo("trace", 0600), 0);
  ASSERT_EQ(mkfifo("shot.png", 0600), 0);
  const auto quick = with(FAST, "TONESCAN_KEYS=+100ms <Esc>");
  const struct {
    const char* variable;
    const char* line;
  } refused[] = {
      {"TONESCAN_TRACE=trace", "tonescan: TONESCAN_TRACE: cannot write trace: it is a FIFO that no program reads\n"},
      {"TONESCAN_SCREENSHOT=shot.png",
       "tonescan: TONESCAN_SCREENSHOT: cannot write shot.png: it is a FIFO that no program reads\n"},
  };
  for (const auto& c : refused) {
    auto run = run_tonescan({}, with(quick, c.variable), dir.path(), 10);
    EXPECT_EQ(run.exit_code, 2) << c.variable;
    EXPECT_EQ(run.err, c.line);
  }
  // The reader has to be set up before the program starts, since the loop above shows that a FIFO
  // without one is refused.
  auto trace = test_support::read_fifo("trace");
  auto traced = run_tonescan({}, with(quick, "TONESCAN_TRACE=trace"), dir.path(), 10);
  EXPECT_EQ(traced.exit_code, 0) << traced.err;
  // The leading space and the newline tie the match to the end of a trace line, so a longer value
  // that merely begins with 01 does not count.
  EXPECT_NE(trace.get().find(" out 0226 01\n"), std::string::npos) << "the card's reset is in the trace";
  auto shot = test_support::read_fifo("shot.png");
  auto shown = run_tonescan({}, with(quick, "TONESCAN_SCREENSHOT=shot.png"), dir.path(), 10);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  // These are the 8 bytes that open every PNG file. None of them is zero, so comparing with a
  // plain string literal covers them all.
  EXPECT_EQ(shot.get().substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(HostMessages, AnOutputFileOfAFormatThatCannotBeWrittenIsRefusedAtStart) {
  test_support::TempDir dir;
  // One name has an ending that is no audio format, the other has no ending at all; both must be
  // turned down before the run starts.
  for (const char* name : {"tone.txt", "tone"}) {
    auto run = run_tonescan({}, with(with(FAST, "TONESCAN_KEYS=<Esc>"), std::string("TONESCAN_OUTPUT=file:") + name),
                            dir.path());
    EXPECT_EQ(run.exit_code, 2) << name;
    // The comparison stops after ".ogg," because the list of endings goes on; the rest of it is
    // left open, and the newline count below still holds the message to one line.
    EXPECT_EQ(run.err.rfind(std::string("tonescan: TONESCAN_OUTPUT: cannot write the format of ") + name +
                                " (name a file ending in .wav, .flac, .ogg,", 0), 0u)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    // The refusal must come before the output file is created, or an empty file would be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

}  // namespace
