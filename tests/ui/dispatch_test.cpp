// Which keys act in which state, the detector modes, the threshold, log and mixer keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <functional>

#include "src/display/trace.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui_test::fake_capture;

// Feeds single key codes to the command dispatcher and checks which of them act in which state,
// reading the outcome from the program's globals and the fake capture driver. States are reached
// with real keys: enter_state switches a detector mode on, then freezes the display. Last of all
// it resets the capture record, because switching a mode on restarts the capture and that must not
// be counted as the work of the key under test.
class Dispatch : public ui_test::UiTest {
 protected:
  void enter_state(const std::string& state) {
    if (state == "dtmf" || state == "frozen dtmf") key('D');
    if (state == "ctcss") key('T');
    if (state == "frozen" || state == "frozen dtmf") key(KEY_SPACE);
    fake_capture() = ui_test::FakeCapture{};
  }
};

const char* const States[] = {"live", "frozen", "dtmf", "ctcss", "frozen dtmf"};

TEST_F(Dispatch, ExitKeysEndTheProgramInEveryStateAndOtherKeysDoNot) {
  for (const char* state : States) {
    SCOPED_TRACE(state);
    restart();
    enter_state(state);
    for (int16_t code : {int16_t{KEY_ESC}, int16_t{'q'}, int16_t{'Q'}, int16_t{'e'}, int16_t{'E'}}) {
      EXPECT_EQ(key(code), 1) << code;
    }
    // A return of 0 means the program goes on, whether the code is a command in this state or not.
    for (int16_t code : {int16_t{0}, int16_t{'x'}, int16_t{'z'}, int16_t{KEY_PGUP}, int16_t{'L'}, int16_t{400}}) {
      EXPECT_EQ(key(code), 0) << code;
    }
    EXPECT_EQ(freeze, std::string(state).find("frozen") == 0 ? 1 : 0) << "an exit key changed the state";
  }
}

TEST_F(Dispatch, LiveDisplayKeysAreDeadWhileFrozenOrInADetectorMode) {
  struct Case {
    const char* name;
    int16_t code;
    std::function<bool()> acted;
  };
  const Case cases[] = {
      {"help", 'H', [] { return help_page != 0; }},
      {"help ?", '?', [] { return help_page != 0; }},
      {"double length", 'f', [] { return fake_capture().stops != 0; }},
      {"halve length", 'F', [] { return fake_capture().stops != 0; }},
      {"rate", 'R', [this] { return machine_.keyboard.count() == 0; }},
      {"home", KEY_HOME, [] { return settings.base_frequency == 0.0f; }},
      {"end", KEY_END, [] { return settings.base_frequency > 1000.0f; }},
  };
  for (const char* state : States) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(state) + ": " + c.name);
      restart();
      enter_state(state);
      use_view(settings.sample_rate, settings.fft_length, settings.log_freq_scale, 0.0f, 2.0f);
      // The view starts at base 0, where Home would change nothing that can be seen, so it is
      // moved away first.
      if (c.code == KEY_HOME) {
        settings.base_frequency = 1500.0f;
        rebuild_freq_axis();
      }
      type("9000\r");
      key(c.code);
      bool live = std::string(state) == "live";
      // While frozen, Home and End belong to the cursor and take the zoomed view along, so they
      // move the base there too, even with a detector mode on.
      bool frozen_cursor_key = std::string(state).find("frozen") == 0 && (c.code == KEY_HOME || c.code == KEY_END);
      EXPECT_EQ(c.acted(), live || frozen_cursor_key);
    }
  }
}

TEST_F(Dispatch, SwitchingAModeOnPresetsTheAnalysisAndOffKeepsIt) {
  std::strcpy(dtmf_number, "123");
  dtmf_number_pos = 3;
  settings.log_freq_scale = 1;
  settings.frequency_factor = 4.0f;
  // The settings above differ from the presets, so each one must be written by the switch. At 5000
  // samples a second, 128 points give bins of about 39 Hz, while the 2048 points of the CTCSS mode
  // below give about 2.4 Hz.
  key('d');
  EXPECT_EQ(dtmf_mode, 1);
  EXPECT_EQ(settings.sample_rate, 5000);
  EXPECT_EQ(settings.fft_length, 128);
  EXPECT_EQ(settings.log_freq_scale, 0);
  EXPECT_EQ(settings.frequency_factor, 1.0f);
  EXPECT_STREQ(dtmf_number, "");
  EXPECT_EQ(dtmf_number_pos, 0);
  EXPECT_EQ(fake_capture().stops, 1);
  EXPECT_EQ(fake_capture().starts, 1);
  EXPECT_EQ(fft_points, 128);
  key('D');
  EXPECT_EQ(dtmf_mode, 0);
  EXPECT_EQ(settings.sample_rate, 5000);
  EXPECT_EQ(settings.fft_length, 128);
  EXPECT_EQ(fake_capture().starts, 1) << "switching off restarted the capture";

  key('t');
  EXPECT_EQ(ctcss_mode, 1);
  EXPECT_EQ(settings.sample_rate, 5000);
  EXPECT_EQ(settings.fft_length, 2048);
  EXPECT_EQ(settings.log_freq_scale, 1);
  EXPECT_EQ(settings.frequency_factor, 1.0f);
}

TEST_F(Dispatch, TheTwoModesExcludeEachOther) {
  key('T');
  fake_capture() = ui_test::FakeCapture{};
  key('D');
  key('d');
  EXPECT_EQ(dtmf_mode, 0);
  EXPECT_EQ(ctcss_mode, 1);
  EXPECT_EQ(settings.fft_length, 2048);
  EXPECT_EQ(fake_capture().stops, 0);
  // The first mode has to be switched off by its own key before the other one can be entered.
  key('T');
  key('D');
  key('T');
  EXPECT_EQ(dtmf_mode, 1);
  EXPECT_EQ(ctcss_mode, 0);
  EXPECT_EQ(settings.fft_length, 128);
}

TEST_F(Dispatch, ModeSwitchedOnWhileFrozenKeepsTheCursorInsideTheShorterTransform) {
  key(KEY_SPACE);
  key(KEY_END);
  ASSERT_EQ(cursor_bin, 511);
  key('D');
  // The last bin is half the length less one: 1024 / 2 - 1 = 511 before the switch and 128 / 2 - 1
  // = 63 after it.
  EXPECT_EQ(cursor_bin, 63);
  key('D');
  key(KEY_HOME);
  ASSERT_EQ(cursor_bin, 0);
  key('T');
  EXPECT_EQ(cursor_bin, 1) << "bin 0 has no place on the logarithmic axis";
}

TEST_F(Dispatch, ThresholdKeysStepOncePerCallOnlyInADetectorMode) {
  settings.threshold_level = 0.05f;
  key(KEY_PGUP, 3);
  EXPECT_EQ(settings.threshold_level, 0.05f) << "threshold changed outside the modes";
  key('D');
  // With max_amp at 0.1 one step is 0.002, and a repeat count of 3 still makes one step: 0.05 goes
  // to 0.052. Two separate calls downwards then give 0.048.
  settings.max_amp = 0.1f;
  settings.threshold_level = 0.05f;
  key(KEY_PGUP, 3);
  EXPECT_NEAR(settings.threshold_level, 0.052, 1e-7);
  key(KEY_PGDN);
  key(KEY_PGDN);
  EXPECT_NEAR(settings.threshold_level, 0.048, 1e-7);
  settings.threshold_level = 0.001f;
  key(KEY_PGDN);
  EXPECT_EQ(settings.threshold_level, 0.0f) << "the line keeps the level at 0 or above";
  settings.threshold_level = 0.1f;
  key(KEY_PGUP);
  EXPECT_EQ(settings.threshold_level, 0.1f) << "the line keeps the level at max_amp or below";
}

TEST_F(Dispatch, LogKeyOpensAndClosesTheLogOnlyInADetectorMode) {
  test_support::TempDir dir;
  key('G');
  EXPECT_EQ(log_enabled, 0);
  key('T');
  key('g');
  EXPECT_EQ(log_enabled, 1);
  EXPECT_TRUE(std::filesystem::exists("tonescan.log"));
  key('T');
  EXPECT_EQ(log_enabled, 1) << "leaving the mode closed the log";
  key('T');
  key('G');
  EXPECT_EQ(log_enabled, 0);
  EXPECT_EQ(log_file, nullptr);
}

TEST_F(Dispatch, LogThatCannotBeOpenedStaysOff) {
  test_support::TempDir dir;
  // A directory of the same name makes opening the log fail, and log_enabled must not be set in
  // that case.
  std::filesystem::create_directory("tonescan.log");
  key('D');
  key('G');
  EXPECT_EQ(log_enabled, 0);
}

TEST_F(Dispatch, MixerKeysStepTwicePerPressWithinTheirLimits) {
  struct Case {
    int16_t code;
    int16_t repeat;
    int16_t* level;
    int16_t start;
    int16_t input;
    int16_t expected;
  };
  // The step is 2 per repeat, then the level is held within 0 to 100: 60 repeats from 0 would give
  // 120 and end at 100, and 3 down from 50 give 44.
  const Case cases[] = {
      {')', 60, &mic_level, 0, MIXER_MIC, 100},  {'(', 1, &mic_level, 0, MIXER_MIC, 0},
      {'(', 3, &mic_level, 50, MIXER_MIC, 44},   {']', 1, &ext_level, 99, MIXER_LINE, 100},
      {'[', 2, &ext_level, 10, MIXER_LINE, 6},   {'}', 1, &cd_level, 100, MIXER_CD, 100},
      {'{', 100, &cd_level, 100, MIXER_CD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    *c.level = c.start;
    fake_capture().mixer_calls.clear();
    key(c.code, c.repeat);
    EXPECT_EQ(*c.level, c.expected);
    // The mixer is set once with the final level, not once per repeat, and also when the level was
    // already at its limit.
    ASSERT_EQ(fake_capture().mixer_calls.size(), 1u);
    EXPECT_EQ(fake_capture().mixer_calls[0], std::make_pair(c.input, c.expected));
  }
}

TEST_F(Dispatch, MixerKeysDoNothingWithoutAMixer) {
  // The levels must stay at the 50 given by SetUp, so the keys may not change the stored values
  // even though no mixer call is made.
  capture_driver.has_mixer = 0;
  for (int16_t code : {int16_t{'('}, int16_t{')'}, int16_t{'['}, int16_t{']'}, int16_t{'{'}, int16_t{'}'}}) key(code);
  EXPECT_EQ(mic_level, 50);
  EXPECT_EQ(ext_level, 50);
  EXPECT_EQ(cd_level, 50);
  EXPECT_TRUE(fake_capture().mixer_calls.empty());
}

TEST_F(Dispatch, HelpPagesCycleAndFreezeReturnsToTheStatusPanel) {
  key('h');
  EXPECT_EQ(help_page, 1);
  key('/');
  EXPECT_EQ(help_page, 2);
  key('H');
  EXPECT_EQ(help_page, 0);
  key('?');
  key(KEY_SPACE);
  EXPECT_EQ(freeze, 1);
  EXPECT_EQ(help_page, 0);
  key(KEY_SPACE);
  EXPECT_EQ(freeze, 0);
}

TEST_F(Dispatch, TogglesActOncePerCallWhateverTheRepeatCount) {
  // An even count is the telling one: if the repeats were applied singly, two toggles would cancel
  // out and the mode would stay off.
  key('P', 2);
  EXPECT_EQ(peak_mode, 1);
  key('p');
  EXPECT_EQ(peak_mode, 0);
  key('C', 2);
  EXPECT_EQ(mono_display, 1);
  key('c');
  EXPECT_EQ(mono_display, 0);
  key(KEY_SPACE, 2);
  EXPECT_EQ(freeze, 1);
}

TEST_F(Dispatch, RefreshMakesTheNextPlotDrawEveryColumn) {
  // These heights run from 200 to 299, so a column that reads 380 afterwards must have been reset
  // by the key.
  for (int c = 0; c < PLOT_COLUMNS; ++c) ColumnHeight[c] = static_cast<int16_t>(200 + c % 100);
  key('V');
  for (int c = 0; c < PLOT_COLUMNS; ++c) ASSERT_EQ(ColumnHeight[c], 380) << c;
}

}  // namespace
