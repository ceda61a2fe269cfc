/*
 * Checks that settings taken from environment variables become a host configuration, and that
 * unusable values are refused with an exact reason. A test fills a map, hands the parser a lookup
 * over it, and reads back either the config or the error string. The real environment is not
 * touched, so the tests cannot disturb one another.
 */
#include "platform/host/host_config.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Env {
  std::map<std::string, std::string> values;
  host::EnvLookup lookup() const {
    // The function holds a pointer to this Env and returns pointers into its strings, so the Env
    // must outlive it and the map must stay unchanged meanwhile. An absent name gives null, which
    // differs from a variable set to empty text.
    return [this](const char* name) -> const char* {
      auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
  }
};

TEST(HostConfig, DefaultsWhenNothingIsSet) {
  Env env;
  host::HostConfig config;
  std::string error;
  ASSERT_TRUE(host::parse_host_config(env.lookup(), &config, &error));
  EXPECT_EQ(config.pacing, pc::Pacing::Realtime);
  EXPECT_EQ(config.card.model, pc::CardModel::Sb16);
  EXPECT_EQ(config.card.base, 0x220);
  // The base is written in hex without a prefix, so 0x220 becomes A220.
  EXPECT_EQ(host::blaster_for(config.card), "A220 I5 D1 H5 T6");
  EXPECT_FALSE(config.clock);
}

TEST(HostConfig, ValuesAreRead) {
  Env env{{{"TONESCAN_SPEED", "fast"},
           {"TONESCAN_CLOCK", "1997-12-21T14:30:00"},
           {"TONESCAN_CARD", "sbpro A240 I7 D3"},
           {"TONESCAN_DISPLAY", "none"},
           {"TONESCAN_KEYS", "D <Esc>"}}};
  host::HostConfig config;
  std::string error;
  ASSERT_TRUE(host::parse_host_config(env.lookup(), &config, &error)) << error;
  EXPECT_EQ(config.pacing, pc::Pacing::Fast);
  ASSERT_TRUE(config.clock);
  EXPECT_EQ(config.clock->tm_mday, 21);
  EXPECT_EQ(config.clock->tm_hour, 14);
  EXPECT_EQ(config.card.model, pc::CardModel::SbPro);
  EXPECT_EQ(config.card.base, 0x240);
  EXPECT_EQ(config.card.irq, 7);
  EXPECT_EQ(config.card.dma8, 3);
  // The Sound Blaster Pro string has no H field, unlike the Sb16 default above, and its type is T4
  // instead of T6.
  EXPECT_EQ(host::blaster_for(config.card), "A240 I7 D3 T4");
  EXPECT_EQ(config.display, host::DisplayChoice::None);
  EXPECT_EQ(config.keys.size(), 2u);
}

TEST(HostConfig, AClockThatCannotBeSaysWhy) {
  const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {"2026-01-05 10:00:00", "TONESCAN_CLOCK: cannot read '2026-01-05 10:00:00' (use YYYY-MM-DDTHH:MM:SS)"},
      {"1970-01-01T00:00:00", "TONESCAN_CLOCK: '1970-01-01T00:00:00' is before 1980, where the DOS clock begins"},
      {"2026-02-29T10:00:00", "TONESCAN_CLOCK: no such date and time '2026-02-29T10:00:00'"},
      {"2026-04-31T10:00:00", "TONESCAN_CLOCK: no such date and time '2026-04-31T10:00:00'"},
      {"2026-13-01T10:00:00", "TONESCAN_CLOCK: no such date and time '2026-13-01T10:00:00'"},
      {"2026-01-05T24:00:00", "TONESCAN_CLOCK: no such date and time '2026-01-05T24:00:00'"},
  };
  // Config and error are new for each case, so a message left by an earlier case cannot satisfy a
  // later one.
  for (const auto& c : cases) {
    Env env{{{"TONESCAN_CLOCK", c.value}}};
    host::HostConfig config;
    std::string error;
    EXPECT_FALSE(host::parse_host_config(env.lookup(), &config, &error)) << c.value;
    EXPECT_EQ(error, c.message);
  }
  // 2024 is a leap year and 2026 is not, so 29 February passes here and fails above; 23:59:59 is
  // also the last second a day can hold.
  Env leap{{{"TONESCAN_CLOCK", "2024-02-29T23:59:59"}}};
  host::HostConfig config;
  std::string error;
  EXPECT_TRUE(host::parse_host_config(leap.lookup(), &config, &error)) << error;
}

TEST(HostConfig, MalformedValuesNameTheVariable) {
  // I4294967301 is 2^32 + 5 and would become IRQ 5 if cut to 32 bits. D18446744073709551617 is
  // 2^64 + 1 and would become 1.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"TONESCAN_SPEED", "warp"},           {"TONESCAN_KEYS", "<NoSuchKey>"},
      {"TONESCAN_CLOCK", "1997-02-30T00:00:00"}, {"TONESCAN_CLOCK", "yesterday"},
      {"TONESCAN_DISPLAY", "vr"},           {"TONESCAN_CARD", "gus"},
      {"TONESCAN_CARD", "sb16 Q5"},         {"TONESCAN_CARD", "sb16 H9"},
      // Numbers are checked before they are narrowed: none of these wraps to a valid value.
      {"TONESCAN_CARD", "sb16 I4294967301"}, {"TONESCAN_CARD", "sb16 D18446744073709551617"},
      {"TONESCAN_CARD", "sb16 I-11"},        {"TONESCAN_CARD", "sb16 I+5"},
      {"TONESCAN_CARD", "sb16 A1000000000000000220"}, {"TONESCAN_CARD", "sb16 A-220"},
      {"TONESCAN_CARD", "sb16 A0x220"},
  };
  for (const auto& c : cases) {
    Env env{{{c.name, c.value}}};
    host::HostConfig config;
    std::string error;
    EXPECT_FALSE(host::parse_host_config(env.lookup(), &config, &error)) << c.name << "=" << c.value;
    // Searching backwards from position 0 can match only at the start, so this demands that the
    // message begin with the variable's name.
    EXPECT_EQ(error.rfind(c.name, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
