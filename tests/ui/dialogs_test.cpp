// The dialogs: the text field, the timed message, rate, FFT length, the DTMF number, dialling,
// saving the settings and the CTCSS tone chooser.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "src/app/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "src/dsp/analysis_buffers.h"

namespace {

using ui_test::fake_capture;

// Drives the modal dialogs through the emulated keyboard. A dialog reads its keys while the
// command runs, so a test first queues the answer with type or press_extended and then calls key,
// or the dialog function itself, which works through the queue before returning. Results are read
// from the program's globals and from the stop and start counts of the fake capture driver. Those
// counts add up within a test, so the tables that check them call restart for each row.
class Dialogs : public ui_test::UiTest {};

TEST_F(Dialogs, TextFieldEditing) {
  struct Case {
    const char* initial;
    const char* keys;  // '\x01' stands for an extended key (Left)
    int size;
    const char* expected;
  };
  // The size counts the terminating zero: with 6, typing 1234567 keeps 12345. A full field drops
  // further characters but still takes a backspace, so 12345 followed by 6, backspace and 7 ends
  // as 12347. Esc gives an empty string, not the initial text.
  const Case cases[] = {
      {"", "abc\r", 30, "abc"},
      {"", "1234567\r", 6, "12345"},
      {"", "ab\b\bc\r", 30, "c"},
      {"", "\b\bx\r", 30, "x"},
      {"", "ab\x7f" "c\r", 30, "ac"},
      {"", "abc\x1b", 30, ""},
      {"", "ab\n", 30, "ab"},
      {"", "a b_c!,\r", 30, "abc"},
      {"", "Z9.\\/:*#-\r", 30, "Z9.\\/:*#-"},
      {"", "a\x01" "b\r", 30, "ab"},
      {"name.ini", "\b\b\bxyz\r", 20, "name.xyz"},
      {"name.ini", "\x1b", 20, ""},
      {"12345", "6\b7\r", 6, "12347"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.initial << "\" + \"" << c.keys << '"');
    char buffer[32];
    std::strcpy(buffer, c.initial);
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '\x01') {
        press_extended(pc::SCAN_LEFT);
      } else {
        type(std::string(1, *k));
      }
    }
    text_field(buffer, c.size, 360, 86);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(machine_.keyboard.count(), 0);
    machine_.keyboard.clear();
  }
}

TEST_F(Dialogs, MessageEndsWithAKeyWhichItTakesOrAfterThreeSeconds) {
  // The waiting key ends the first message at once and is used up, so the second message finds an
  // empty queue and runs its full time.
  type("x");
  int32_t start = dos_clock();
  flash_message("hello");
  EXPECT_EQ(machine_.keyboard.count(), 0);
  EXPECT_LT(dos_clock() - start, 2);
  start = dos_clock();
  flash_message("hello");
  int32_t waited = dos_clock() - start;
  // The clock runs at about 18.2 ticks a second, so three seconds are 54.6 ticks, which makes 55
  // whole ticks, or 56 if one more passes around the call.
  EXPECT_GE(waited, 55);
  EXPECT_LE(waited, 56);
}

TEST_F(Dialogs, RateFieldIsClampedAndRestartsTheCapture) {
  struct Case {
    const char* typed;
    int32_t expected;
  };
  // The field takes five characters, so 1234567 is cut to 12345 before the limits of 5000 and
  // 88200 apply. The answer x ends at the lower limit, whereas an empty answer leaves the rate
  // alone, as the next test shows.
  const Case cases[] = {
      {"99999\r", 88200}, {"4000\r", 5000}, {"8k\r", 5000}, {"22050\r", 22050}, {"1234567\r", 12345}, {"x\r", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    restart();
    type(c.typed);
    key('R');
    EXPECT_EQ(settings.sample_rate, c.expected);
    EXPECT_EQ(fake_capture().stops, 1);
    EXPECT_EQ(fake_capture().starts, 1);
    EXPECT_NEAR(top_frequency, c.expected / 2, 1.0) << "the axis was not rebuilt";
  }
}

TEST_F(Dialogs, CancelledRateChangesNothing) {
  type("300\x1b");
  key('r');
  type("\r");
  key('r');
  EXPECT_EQ(settings.sample_rate, 20000);
  EXPECT_EQ(fake_capture().stops, 0);
}

TEST_F(Dialogs, FftLengthCyclesThroughItsRange) {
  struct Case {
    int16_t start;
    int16_t code;
    int16_t repeat;
    int16_t expected;
  };
  // The f key doubles and F halves, once per repeat, wrapping between 8 and 2048: 1024 with f
  // three times goes 2048, 8, 16. The capture is still stopped and started only once.
  const Case cases[] = {
      {2048, 'f', 1, 8}, {8, 'F', 1, 2048}, {1024, 'f', 3, 16}, {1024, 'F', 2, 256}, {16, 'F', 2, 2048}, {8, 'f', 8, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << char(c.code) << " x" << c.repeat);
    restart();
    use_view(20000, c.start, 0, 0.0f, 1.0f);
    // The nonzero fill makes the clearing visible in the last element used at the new length.
    for (int i = 0; i < MAX_FFT_LENGTH; ++i) FftBuffer[i] = 7;
    for (int i = 0; i < MAX_FFT_LENGTH / 2; ++i) Magnitude[i] = 7;
    key(c.code, c.repeat);
    EXPECT_EQ(settings.fft_length, c.expected);
    EXPECT_EQ(fft_points, c.expected);
    EXPECT_EQ(fake_capture().stops, 1);
    EXPECT_EQ(fake_capture().starts, 1);
    EXPECT_EQ(FftBuffer[c.expected - 1], 0);
    EXPECT_EQ(Magnitude[c.expected / 2 - 1], 0);
  }
}

TEST_F(Dialogs, DtmfNumberIsCleanedForDialling) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  // Letters A to D become capitals, a dot becomes a dash, and x, y, z and e are dropped. Dashes at
  // either end go but inner ones stay, even doubled: 1..2 becomes 1--2.
  const Case cases[] = {
      {"xx12ab3.4", "12AB3-4"}, {"--5--", "5"}, {"12-34", "12-34"}, {"#a*", "#A*"}, {"abc", "ABC"},
      {"e9", "9"},              {"xyz", ""},    {"", ""},           {"1..2", "1--2"}, {"d*e", "D*"},
  };
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.typed);
    clean_dtmf_number(text);
    EXPECT_STREQ(text, c.stored) << c.typed;
  }
}

TEST_F(Dialogs, NumberKeyReplacesTheStoredNumberAndKeepsTheWritePosition) {
  std::strcpy(dtmf_number, "999");
  dtmf_number_pos = 3;
  type("xx12ab3.4\r");
  key('i');
  EXPECT_STREQ(dtmf_number, "12AB3-4");
  EXPECT_EQ(dtmf_number_pos, 3);
  // Esc empties the field, and here the empty result is stored, unlike in the rate dialog.
  type("\x1b");
  key('I');
  EXPECT_STREQ(dtmf_number, "");
}

TEST_F(Dialogs, TabLeavesTheModesAndDialsOnlyAStoredNumber) {
  key('D');
  fake_capture() = ui_test::FakeCapture{};
  key(KEY_TAB);
  EXPECT_EQ(dtmf_mode, 0);
  EXPECT_EQ(fake_capture().stops, 0) << "an empty number was dialled";
  EXPECT_EQ(settings.fft_length, 128);
  key('T');
  std::strcpy(dtmf_number, "1");
  fake_capture() = ui_test::FakeCapture{};
  key(KEY_TAB);
  EXPECT_EQ(ctcss_mode, 0);
  EXPECT_EQ(fake_capture().stops, 1);
  EXPECT_EQ(fake_capture().starts, 1);
}

TEST_F(Dialogs, SaveWritesTheEditedNameAndKeepsIt) {
  test_support::TempDir dir;
  std::strcpy(ini_file_name, "tonescan.ini");
  type("\b\b\bxyz\r");
  key('S');
  EXPECT_STREQ(ini_file_name, "tonescan.xyz");
  EXPECT_TRUE(std::filesystem::exists("tonescan.xyz"));
  type("\x1b");
  key('s');
  EXPECT_STREQ(ini_file_name, "tonescan.xyz") << "a cancelled save changed the name";
  // With the extension this is 99 characters, so the name buffer and the field each need 100
  // bytes.
  const std::string long_name = std::string(95, 'n') + ".ini";  // as long as a first argument may be
  std::strcpy(ini_file_name, long_name.c_str());
  type("\r");
  key('S');
  EXPECT_EQ(ini_file_name, long_name) << "the field holds the whole name";
  EXPECT_TRUE(std::filesystem::exists(long_name));
  std::strcpy(ini_file_name, "nodir/a.ini");
  type("\r");
  key('S');
  EXPECT_STREQ(ini_file_name, "nodir/a.ini");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
}

TEST_F(Dialogs, ChooserMovesWithinTheGrid) {
  struct Case {
    int16_t from;
    int16_t code;
    int16_t to;
  };
  // Tones 0 to 49 lie ten to a row, and 50, no tone, starts a row of its own. Down adds 10, so 40
  // reaches 50, but 45 would give 55 and stays. Right runs on across the row end from 49 to 50.
  const Case cases[] = {
      {40, KEY_DOWN, 50}, {45, KEY_DOWN, 45}, {49, KEY_RIGHT, 50}, {50, KEY_UP, 40}, {50, KEY_RIGHT, 50},
      {0, KEY_LEFT, 0},   {0, KEY_UP, 0},     {9, KEY_UP, 9},      {10, KEY_UP, 0},  {12, KEY_LEFT, 11},
      {3, KEY_DOWN, 13},  {3, 'x', 3},        {50, KEY_LEFT, 49},
  };
  for (const Case& c : cases) {
    gen_tone_index = c.from;
    move_tone_selection(c.code);
    EXPECT_EQ(gen_tone_index, c.to) << c.from << " key " << c.code;
  }
}

TEST_F(Dialogs, SpaceTogglesTheSelectedToneButNotNone) {
  settings.ctcss_active[0] = 0;
  settings.ctcss_active[1] = 0;
  gen_tone_index = CTCSS_NO_TONE;
  move_tone_selection(KEY_SPACE);
  EXPECT_EQ(settings.ctcss_active[0], 0u);
  EXPECT_EQ(settings.ctcss_active[1], 0u);
  gen_tone_index = 3;
  move_tone_selection(KEY_SPACE);
  gen_tone_index = 33;
  move_tone_selection(KEY_SPACE);
  // The toggles are bits in 32-bit words: tone 33 is bit 33 - 32 = 1 of word 1.
  EXPECT_EQ(settings.ctcss_active[0], 1u << 3);
  EXPECT_EQ(settings.ctcss_active[1], 1u << 1);
  move_tone_selection(KEY_SPACE);
  EXPECT_EQ(settings.ctcss_active[1], 0u);
}

TEST_F(Dialogs, ChooserEscKeepsTheTogglesAndRestoresTheTone) {
  uint32_t before = settings.ctcss_active[1];
  // Up from no tone lands on 40, so the three spaces toggle 40, 41 and 42, which are bits 8 to 10
  // of word 1. Comparing by exclusive or makes the check independent of the toggles set at the
  // start.
  press_extended(pc::SCAN_UP);
  type(" ");
  press_extended(pc::SCAN_RIGHT);
  type(" ");
  press_extended(pc::SCAN_RIGHT);
  type(" \x1b");
  key('A');
  EXPECT_EQ(gen_tone_index, CTCSS_NO_TONE);
  EXPECT_EQ(settings.ctcss_active[1] ^ before, 7u << 8) << "tones 40, 41 and 42";
  EXPECT_EQ(fake_capture().stops, 0);
}

TEST_F(Dialogs, ChooserEnterGeneratesTheChosenTone) {
  press_extended(pc::SCAN_UP);
  type("\r");
  key('a');
  EXPECT_EQ(gen_tone_index, 40);
  EXPECT_EQ(fake_capture().stops, 1);
  EXPECT_EQ(fake_capture().starts, 1);
  double error = gen_tone_error;
  EXPECT_LT(std::abs(error), 1.0);
  // The chooser opens on the tone in use, so Down from 40 returns to no tone.
  press_extended(pc::SCAN_DOWN);
  type("\r");
  key('a');
  EXPECT_EQ(gen_tone_index, CTCSS_NO_TONE);
  EXPECT_EQ(gen_tone_error, 0.0);
}

}  // namespace
