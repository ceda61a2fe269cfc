// One hour of virtual time on the whole program: random keys in every state, an input that
// changes every few minutes, the screen tables checked after every pass, memory that stays
// flat, and the normal shutdown at the end. Too long for the default run: tools/soak.sh runs it
// (SOAK_SECONDS sets the virtual time, SOAK_SEED the key sequence).
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define TONESCAN_HEAP_FROM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONESCAN_HEAP_FROM_ASAN 1
#endif
#endif
#ifdef TONESCAN_HEAP_FROM_ASAN
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "tests/support/in_process_program.h"
#include "tests/soak/key_table.h"
#include "tests/support/temp_dir.h"

namespace {

// Bytes of heap the process is using now.
size_t heap_in_use() {
#ifdef TONESCAN_HEAP_FROM_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

double setting(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atof(value) : fallback;
}

// Each for five minutes, in turn: squelch tones, digits, clipping, silence, several jacks.
const char* const INPUTS[] = {
    "gen:demo",
    "gen:sine:88.5@-14+noise:-50",
    "gen:dtmf:0123456789*#ABCD@-8/80/60+sine:123.0@-20+noise:-45",
    "gen:sine:700@0+sine:1300@-3",
    "gen:silence",
    "mic=gen:sine:1500@-30 line=gen:dtmf:5550123@-12/120/120 cd=gen:noise:-25",
};
constexpr double INPUT_SECONDS = 300.0;
constexpr double MEAN_KEY_GAP_SECONDS = 1.5;
constexpr double WARM_UP_SECONDS = 300.0;
constexpr size_t HEAP_GROWTH_LIMIT = 1 << 20;

TEST(Soak, DISABLED_AnHourOfRandomKeysWithAChangingInput) {
  test_support::TempDir dir;
  const double seconds = setting("SOAK_SECONDS", 3600.0);
  std::mt19937 random(static_cast<uint32_t>(setting("SOAK_SEED", 1.0)));
  std::exponential_distribution<double> key_gap(1.0 / MEAN_KEY_GAP_SECONDS);
  std::uniform_int_distribution<size_t> any_key(0, in_process::STORM_KEYS - 1);
  std::uniform_int_distribution<int> burst(1, 4);

  in_process::Program program(pc::CardModel::Sb16, INPUTS[0]);
  ASSERT_TRUE(program.start({"-C1"})) << program.console();
  double next_key = key_gap(random);
  double next_input = INPUT_SECONDS;
  size_t input = 0;
  size_t heap_after_warm_up = 0;
  size_t heap_peak = 0;
  long passes = 0;
  long keys = 0;
  while (program.virtual_seconds() < seconds) {
    double now = program.virtual_seconds();
    if (now >= next_key) {
      for (int n = burst(random); n > 0; --n, ++keys) program.type(in_process::storm_key(any_key(random)));
      next_key = now + key_gap(random);
    }
    if (now >= next_input) {
      input = (input + 1) % std::size(INPUTS);
      program.use_input(INPUTS[input]);
      next_input += INPUT_SECONDS;
    }
    bool going_on = program.pass();
    ASSERT_FALSE(program.stalled()) << "no block came for 5 s at " << now << " s";
    ASSERT_TRUE(going_on) << "the program ended at " << now << " s, status " << program.exit_code() << ": "
                          << program.console();
    ++passes;
    std::string fault = program.check_tables();
    ASSERT_EQ(fault, "") << "at " << now << " s of virtual time";
    if (heap_after_warm_up == 0 && now >= WARM_UP_SECONDS) heap_after_warm_up = heap_in_use();
    if (heap_after_warm_up != 0 && passes % 1000 == 0) heap_peak = std::max(heap_peak, heap_in_use());
  }
  program.type({pc::SCAN_ESC, 27});
  EXPECT_FALSE(program.pass());
  program.shut_down();
  EXPECT_EQ(program.exit_code(), 0);
  EXPECT_NE(program.console().find("You have been using TONESCAN v 1.10"), std::string::npos) << program.console();
  std::printf("%.0f s of virtual time, %ld passes, %ld keys; heap after warm-up %zu bytes, highest later %zu\n",
              program.virtual_seconds(), passes, keys, heap_after_warm_up, heap_peak);
  if (heap_after_warm_up != 0) {
    EXPECT_LE(heap_peak, heap_after_warm_up + HEAP_GROWTH_LIMIT) << "the heap grew";
  }
}

}  // namespace
