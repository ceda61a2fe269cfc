// From a tone's onset at the card's input to its bar in display memory: shown within one block.
// The generator's clock is the machine's (it is plugged in at time 0), so the onsets of a
// digit sequence are known instants of virtual time, and every pass ends at the instant the
// block it drew was complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/in_process_program.h"
#include "src/display/trace.h"

namespace {

constexpr double PERIOD_S = 1.0;  // one tone of 500 ms per second, starting on the second
constexpr int ONSETS = 8;
constexpr int BASE_ROW = 380;
constexpr int VISIBLE_ROWS = 10;

// A column showing exactly the bin of `hz`.
int column_of(double hz) {
  int bin = static_cast<int>(std::lround(hz * settings.fft_length / static_cast<double>(settings.sample_rate)));
  for (int c = 0; c < PLOT_COLUMNS; ++c) {
    if (ColumnStartBin[c] == bin) return c;
  }
  return -1;
}

struct Sample {
  double at_s;
  int top_row;
};

struct LatencyCase {
  const char* name;
  pc::CardModel model;
  std::vector<std::string> switches;
  bool dtmf_mode;
};

TEST(OnsetLatency, ABarRisesWithinOneBlockOfTheToneStarting) {
  const LatencyCase cases[] = {
      {"defaults, 16-bit driver", pc::CardModel::Sb16, {}, false},
      {"defaults, 8-bit driver", pc::CardModel::Sb20, {}, false},
      {"DTMF mode", pc::CardModel::Sb16, {}, true},
      {"2048 points at 44100 Hz", pc::CardModel::Sb16, {"-S44100", "-F2048"}, false},
  };
  for (const LatencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    in_process::Program program(c.model, "gen:dtmf:1@-10/500/500");
    ASSERT_TRUE(program.start(c.switches));
    if (c.dtmf_mode) program.type({0x20, 'D'});
    ASSERT_TRUE(program.pass());
    const int column = column_of(1209);
    ASSERT_GE(column, 0);
    const double block_s = settings.fft_length / static_cast<double>(settings.sample_rate);

    std::vector<Sample> trace;
    while (program.virtual_seconds() < PERIOD_S * (ONSETS + 1)) {
      ASSERT_TRUE(program.pass());
      trace.push_back({program.virtual_seconds(), ColumnHeight[column]});
    }
    // The bar shows the tone once it stands clear of the quiet baseline; it is at full height once
    // a whole block of the tone has been analysed, which ends at most two blocks after the onset.
    int highest = std::min_element(trace.begin(), trace.end(), [](Sample a, Sample b) { return a.top_row < b.top_row; })->top_row;
    ASSERT_LT(highest, 300);
    double worst_shown = 0.0, worst_full = 0.0;
    for (int k = 1; k <= ONSETS; ++k) {
      double onset = k * PERIOD_S;
      auto after = [&](int row) {
        auto up = std::find_if(trace.begin(), trace.end(), [&](Sample s) { return s.at_s > onset && s.top_row <= row; });
        return up == trace.end() ? 1e9 : up->at_s - onset;
      };
      worst_shown = std::max(worst_shown, after(BASE_ROW - VISIBLE_ROWS));
      worst_full = std::max(worst_full, after(highest));
    }
    std::printf("  %s: one block %.1f ms, tone onset to bar shown %.1f ms, at full height %.1f ms (worst of %d)\n", c.name,
                block_s * 1e3, worst_shown * 1e3, worst_full * 1e3, ONSETS);
    const double sample_s = 1.0 / settings.sample_rate;
    EXPECT_LE(worst_shown, block_s + sample_s);
    EXPECT_LE(worst_full, 2 * block_s + sample_s);
  }
}

}  // namespace
