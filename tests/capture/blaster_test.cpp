/*
 * Checks how the card's base port, interrupt and DMA channel are read from the BLASTER environment
 * variable. scan sets the three globals to their starting values, runs parse_blaster and returns
 * what they hold afterwards, so a value missing from the variable shows up as 0x220, 5 or 1. The
 * hexadecimal reader is also tested by itself.
 */
#include "src/capture/blaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Resources {
  int base, irq, dma;
};

// Runs the scan over an environment, starting from the initial values.
Resources scan(std::vector<std::string> env, char letter) {
  sb_base = 0x220;
  sb_irq = 5;
  sb_dma = 1;
  std::vector<char*> entries;
  // The strings are copies owned by scan, so the parser gets writable text; the null pointer ends
  // the list.
  for (auto& e : env) entries.push_back(e.data());
  entries.push_back(nullptr);
  parse_blaster(entries.data(), letter);
  return {sb_base, sb_irq, sb_dma};
}

// letter selects the token that supplies the DMA channel: with H5 in the entry, H gives 5 where D
// gives 1.
struct BlasterCase {
  const char* entry;
  char letter;
  Resources expected;
};

TEST(ParseBlaster, TokensAreRecognisedByTheirFirstLetterAfterASpace) {
  // In A280I7 the I7 has no space before it and is ignored. A later token replaces an earlier one,
  // so Ix turns 10 into 0. Decimal values wrap at 16 bits: 70000 - 65536 = 4464.
  const BlasterCase cases[] = {
      {"BLASTER=A220 I5 D1 T3", 'D', {0x220, 5, 1}},
      {"blaster=a240 i7 d3", 'D', {0x240, 7, 3}},
      {"BLASTER=A220 I5 D1 H5 T6", 'D', {0x220, 5, 1}},
      {"BLASTER=A220 I5 D1 H5 T6", 'H', {0x220, 5, 5}},
      {"BLASTER=A260  I7", 'D', {0x260, 7, 1}},
      {"BLASTER=A280I7", 'D', {0x280, 5, 1}},
      {"BLASTER=A0x220", 'D', {0, 5, 1}},
      {"BLASTER=I10 Ix D-2", 'D', {0x220, 0, -2}},
      {"BLASTER:A300 I2", 'D', {0x300, 2, 1}},
      {"BLASTER=", 'D', {0x220, 5, 1}},
      {"BLASTER", 'D', {0x220, 5, 1}},
      {"BLASTERX=A300", 'D', {0x220, 5, 1}},
      {"BLASTER=T6 P330 M220", 'D', {0x220, 5, 1}},
      {"BLASTER=A220 I5 ", 'D', {0x220, 5, 1}},
      {"BLASTER=I70000", 'D', {0x220, 4464, 1}},
  };
  for (const auto& c : cases) {
    Resources r = scan({"PATH=C:\\", c.entry}, c.letter);
    EXPECT_EQ(r.base, c.expected.base) << c.entry << " with " << c.letter;
    EXPECT_EQ(r.irq, c.expected.irq) << c.entry << " with " << c.letter;
    EXPECT_EQ(r.dma, c.expected.dma) << c.entry << " with " << c.letter;
  }
}

TEST(ParseBlaster, OnlyTheFirstMatchingEntryCounts) {
  // The second entry's I7 must not fill in the interrupt that the first one leaves out.
  Resources r = scan({"Blaster=A240", "BLASTER=A260 I7"}, 'D');
  EXPECT_EQ(r.base, 0x240);
  EXPECT_EQ(r.irq, 5);
}

TEST(ParseBlaster, NoVariableLeavesTheInitialValues) {
  Resources r = scan({"PATH=C:\\", "COMSPEC=C:\\COMMAND.COM"}, 'H');
  EXPECT_EQ(r.base, 0x220);
  EXPECT_EQ(r.irq, 5);
  EXPECT_EQ(r.dma, 1);
}

TEST(ParseHex, LeadingHexDigitsIn16Bits) {
  // Reading stops at the first character that is not a hex digit, so 0x220 gives 0. Only the low
  // 16 bits are kept, as a signed number: 12345 becomes 0x2345 and FfFf becomes -1.
  const std::pair<const char*, int> cases[] = {
      {"220", 0x220}, {"aBc", 0xABC}, {"FfFf", -1}, {"12345", 0x2345}, {"0x220", 0}, {"", 0}, {"g1", 0}, {"2a0 I5", 0x2A0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_hex(text), value) << text;
}

}  // namespace
