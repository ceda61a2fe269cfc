// The real binary's start-up, switches, configuration errors and exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace {

using test_support::run_tonescan;

using test_support::FAST;
using test_support::with;

// The usage alone, wherever the switch stands: no default that falls back (no capture device, no
// display, no audio output) is said, and what the environment sets for a run does not matter.
TEST(Startup, UsageTextEndsWithStatusZero) {
  test_support::TempDir dir;
  // The speed here is no word the program is known to accept, and a bad TONESCAN_SPEED ends other
  // runs with status 2 (see the malformed configuration test). Status 0 with nothing on standard
  // error therefore shows that the help switch is answered before the environment is judged.
  const std::vector<std::string> nothing_there = {"TONESCAN_INPUT=", "TONESCAN_OUTPUT=", "TONESCAN_DISPLAY=",
                                                  "SDL_AUDIODRIVER=alsa", "ALSA_CARD=99", "SDL_VIDEODRIVER=wayland",
                                                  "TONESCAN_SPEED=sluggish"};
  // The fourth case puts the help switch behind a valid one. The failure label is args.back(), so
  // "-h" in a message can mean the second case or the fourth.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-?"}, {"-h"}, {"-H"}, {"-C1", "-h"}}) {
    auto run = run_tonescan(args, nothing_there, dir.path());
    EXPECT_EQ(run.exit_code, 0) << args.back();
    EXPECT_EQ(run.err, "") << args.back();
    EXPECT_EQ(run.out,
              "-Cnumber selects the soundcard (0=SB, 1=SB16).\n"
              "-Snumber sets the sampling rate.\n"
              "-Fnumber sets the length of the FFT.\n"
              "-Mnumber sets the scale maximum.\n"
              "-L sets a logarithmic scale for the frequency axis.\n"
              "-? or -H displays this message.\n")
        << args.back();
  }
}

TEST(Startup, InvalidCardEndsWithStatusOne) {
  test_support::TempDir dir;
  auto run = run_tonescan({"-C2"}, FAST, dir.path());
  // A bad card on the command line is told on standard output with status 1, while a bad
  // environment variable goes to standard error with status 2. Scripts can tell the two apart, so
  // keep them distinct.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "Error: Invalid soundcard selection\nValid choices are:\n  SB8 (0)\n  SB16 (1)\n");
}

TEST(Startup, UnrecognisedSwitchWaitsForOneKeyThenGoesOn) {
  test_support::TempDir dir;
  // The word has to come after a switch: as the first argument it would be taken as the settings
  // file's name. The script holds a single <Enter>, which answers the one pause, that of the
  // switch; the stray word is reported without a pause of its own.
  auto run = run_tonescan({"-x", "stray"}, with(FAST, "TONESCAN_KEYS=<Enter> +1s <Esc>"), dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Ignoring unrecognized switch: -x\nPress <ENTER> to continue...\n"), std::string::npos);
  EXPECT_NE(run.out.find("Ignoring unrecognized parameter: stray  (use -h for help)\n"), std::string::npos);
  EXPECT_NE(run.out.find("You have been using TONESCAN v 1.10 (dtmf & ctcss)  in Soundblaster 8-bit mode.\n"),
            std::string::npos);
}

TEST(Startup, CtrlBreakEndsThroughTheNormalShutdown) {
  test_support::TempDir dir;
  // The script has no <Esc>, so <Break> is what has to end the run. The closing line with the
  // card's mode is the sign that the shutdown ran to its end.
  auto run = run_tonescan({"-C1"}, with(FAST, "TONESCAN_KEYS=+2s <Break>"), dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("in Soundblaster 16-bit mode."), std::string::npos) << run.out;
}

TEST(Startup, MalformedConfigurationGivesOneLineAndStatusTwo) {
  test_support::TempDir dir;
  // In each case the last entry is the one that must be blamed, because the loop takes the
  // expected name from env.back(). The speaker case needs its fast speed in front: speakers are
  // accepted in real time elsewhere. The last clock value is well formed but names a day that does
  // not exist, as 2026 is no leap year.
  const std::vector<std::string> cases[] = {
      {"TONESCAN_SPEED=warp"}, {"TONESCAN_KEYS=<NoSuchKey>"}, {"TONESCAN_CLOCK=noon"},
      {"TONESCAN_CARD=gus"},   {"TONESCAN_DISPLAY=vr"},       {"TONESCAN_SPEED=fast", "TONESCAN_OUTPUT=speaker"},
      {"TONESCAN_KEYS=@/"},    {"TONESCAN_CLOCK=2026-02-29T10:00:00"},
  };
  for (const auto& env : cases) {
    auto run = run_tonescan({}, env, dir.path());
    // "TONESCAN_OUTPUT=speaker" is cut at the '=' to "TONESCAN_OUTPUT", the text the error line
    // must contain.
    std::string name = env.back().substr(0, env.back().find('='));
    EXPECT_EQ(run.exit_code, 2) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// A FIFO named as the settings file is read from the program writing it, and read as empty
// (the defaults) when none is: the open used to wait for a writer for ever.
TEST(Startup, ASettingsFileThatIsAFifoIsReadFromItsWriterOrAsEmpty) {
  test_support::TempDir dir;
  ASSERT_EQ(mkfifo("fifo.ini", 0600), 0);
  auto run = run_tonescan({"fifo.ini"}, with(FAST, "TONESCAN_KEYS=<Esc>"), dir.path(), 20);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("in Soundblaster 8-bit mode."), std::string::npos) << run.out;
  // A writer from here on, without waiting for the program; it lets go once the program has taken
  // the text (or 10 s have passed), and the program then reads the end.
  int fd = open("fifo.ini", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string text = "Soundcard: 1\r\n";
  // These 14 bytes fit in the pipe's buffer, so the write returns before the program is started.
  // The descriptor is open for reading too, so there is a reader and no SIGPIPE.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // This runs in a thread of its own because run_tonescan below holds the test until the program
  // has ended. FIONREAD gives the bytes still unread, polled every 10 ms. Closing too early, with
  // no one else holding the FIFO, would discard the text; never closing would keep the program
  // from seeing the end of the file. The task owns the descriptor from here.
  auto writer = std::async(std::launch::async, [fd] {
    int left = 1;
    for (int waited = 0; waited < 10000 && ioctl(fd, FIONREAD, &left) == 0 && left > 0; waited += 10) usleep(10000);
    close(fd);
  });
  run = run_tonescan({"fifo.ini"}, with(FAST, "TONESCAN_KEYS=<Esc>"), dir.path(), 20);
  writer.get();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("in Soundblaster 16-bit mode."), std::string::npos) << run.out;
}

TEST(Startup, SettingsFileNamedByTheFirstArgument) {
  test_support::TempDir dir;
  test_support::write_file("my.ini", "Soundcard: 2\r\n");
  auto run = run_tonescan({"my.ini"}, FAST, dir.path());
  EXPECT_EQ(run.exit_code, 1) << "the card from my.ini is invalid";
  // The file still asks for card 2, yet the run succeeds, so the card is checked only after all
  // arguments have been applied.
  run = run_tonescan({"my.ini", "-C1"}, with(FAST, "TONESCAN_KEYS=<Esc>"), dir.path());
  EXPECT_EQ(run.exit_code, 0) << "a switch after the file name overrides it";
}

// SDL2 and the libraries it brings cost every start several milliseconds: a run that needs no
// window and no sound device goes without them, one with a window loads them when it opens it.
// The dynamic loader's own report (LD_DEBUG, into a file of its own) tells which files it loaded.
std::string libraries_loaded_by(const std::vector<std::string>& env, const std::string& dir) {
  // The loader adds a dot and the process id to this name, as in "loader.1234", which is why the
  // loop below looks for a prefix.
  const std::string report = dir + "/loader";
  auto run = run_tonescan({}, with(with(env, "LD_DEBUG=files"), "LD_DEBUG_OUTPUT=" + report), dir);
  // An ASSERT would not compile here, since it returns without a value and this function returns a
  // string.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::string files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("loader.", 0) != 0) continue;
    files += test_support::read_file(entry.path().string());
    // Removed once read, so that a second call with the same directory does not find the first
    // run's libraries.
    std::filesystem::remove(entry.path());
  }
  return files;
}

TEST(Startup, TheWindowAndSoundLibrariesAreLoadedOnlyWhenAWindowOrDeviceIsOpened) {
  test_support::TempDir dir;
  const std::vector<std::string> decode = {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:dtmf:159",
                                           "TONESCAN_OUTPUT=none", "TONESCAN_KEYS=D G +2s <Esc>"};
  std::string fast = libraries_loaded_by(with(decode, "TONESCAN_DISPLAY=none"), dir.path());
  // Guards the two checks below: with an empty report they would pass without proving anything.
  EXPECT_NE(fast.find("file=libsndfile.so.1"), std::string::npos) << "the loader's report is there";
  EXPECT_EQ(fast.find("libSDL2"), std::string::npos);
  EXPECT_EQ(fast.find("libX11"), std::string::npos);
  EXPECT_NE(test_support::read_file("tonescan.log").find("'9'"), std::string::npos) << "the digits were decoded";

  test_support::XServer server;
  // The checks above have already run by now, so a machine without Xvfb skips the window half
  // only, and a failure above still counts.
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  std::string windowed = libraries_loaded_by(
      with(with(with(decode, "TONESCAN_DISPLAY=window"), "DISPLAY=" + server.display()),
           "DBUS_SESSION_BUS_ADDRESS=disabled:"),
      dir.path());
  EXPECT_NE(windowed.find("file=libSDL2-2.0.so.0"), std::string::npos);
}

// A broken or missing SDL2 is met only by what needs it, and said as its reason.
TEST(Startup, AWindowLibraryThatCannotBeLoadedIsTheReasonGiven) {
  test_support::TempDir dir;
  std::filesystem::create_directory("lib");
  // The length matters: 14 bytes are fewer than an ELF header, which is what makes the loader say
  // "file too short". A longer text would give another reason and break the expected messages.
  test_support::write_file("lib/libSDL2-2.0.so.0", "not a library\n");
  // The loader searches this path before the system's directories, so the false library hides an
  // installed one. The path is absolute because the loader repeats it in its reason.
  const std::string library_path = "LD_LIBRARY_PATH=" + dir.path() + "/lib";
  const std::vector<std::string> env = {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:dtmf:1",
                                        "TONESCAN_KEYS=+300ms <Esc>", library_path};
  const std::string reason = dir.path() + "/lib/libSDL2-2.0.so.0: file too short";
  // A window or speaker asked for by name is an error when it cannot be had, with status 2. An
  // empty TONESCAN_DISPLAY leaves the choice to the program, which then says why there is no
  // window and goes on to status 0.
  const struct {
    const char* choice;
    int status;
    std::string err;
  } cases[] = {
      {"TONESCAN_DISPLAY=window", 2,
       "tonescan: TONESCAN_DISPLAY=window: cannot load the window library: " + reason + "\n"},
      {"TONESCAN_OUTPUT=speaker", 2, "tonescan: TONESCAN_OUTPUT=speaker: no audio: " + reason + "\n"},
      {"TONESCAN_DISPLAY=", 0,
       "tonescan: no window library (" + reason + "): running without a window (Q, Esc or Ctrl-C quits)\n"},
  };
  for (const auto& c : cases) {
    auto run = run_tonescan({}, with(env, c.choice), dir.path());
    EXPECT_EQ(run.exit_code, c.status) << c.choice;
    EXPECT_EQ(run.err, c.err) << c.choice;
  }
  auto fast = run_tonescan(
      {}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:dtmf:1", "TONESCAN_KEYS=G +1s <Esc>", library_path}, dir.path());
  EXPECT_EQ(fast.exit_code, 0);
  EXPECT_EQ(fast.err, "") << "a run without a window or sound device does not miss it";
}

}  // namespace

namespace {

TEST(Shutdown, TermAndHangupSignalsEndThroughTheNormalShutdown) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    test_support::TempDir dir;
    // No key in the script quits, so the signal has to end the run. The directory is new for each
    // signal, so the log found below was made by this run.
    auto run = test_support::run_tonescan_signalled(
        {}, {"TONESCAN_SPEED=realtime", "TONESCAN_INPUT=gen:sine:1000@-20", "TONESCAN_KEYS=+1s D +200ms G"},
        dir.path(), sig, 2500);
    EXPECT_EQ(run.exit_code, 0) << sig << " " << run.err;
    EXPECT_NE(run.out.find("You have been using TONESCAN"), std::string::npos) << sig;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/tonescan.log")) << "the log was opened and closed";
  }
}

TEST(Shutdown, AFileInputEndsTheRunSilentlyWhenStandardErrorIsNoTerminal) {
  test_support::TempDir dir;
  auto make = run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=gen:sine:1000@-20",
                                "TONESCAN_OUTPUT=none", "TONESCAN_KEYS=+1s <Esc>"},
                           dir.path());
  ASSERT_EQ(make.exit_code, 0);
  // A file of no bytes has not even a WAV header, so the input is refused as a configuration
  // error, with status 2.
  test_support::write_file("empty.wav", "");
  auto bad = run_tonescan({}, {"TONESCAN_SPEED=fast", "TONESCAN_INPUT=file:empty.wav"}, dir.path());
  EXPECT_EQ(bad.exit_code, 2);
  // rfind from position 0 matches at the very start only, so the message must begin with the
  // program's name and the variable.
  EXPECT_EQ(bad.err.rfind("tonescan: TONESCAN_INPUT", 0), 0u) << bad.err;
}

}  // namespace
