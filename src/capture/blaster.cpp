/*
 * Keeps the card's port base, interrupt line and DMA channel, and fills them from the BLASTER
 * environment entry. parse_blaster takes the first matching entry, walks its space-separated
 * tokens and passes the text after each known letter to a number parser. A setting without a token
 * keeps the value it had.
 */
#include "src/capture/blaster.h"
#include "src/core/state_registry.h"

#include <cctype>

int16_t sb_base = 0x220;
int16_t sb_irq = 5;
int16_t sb_dma = 1;

namespace {
const StateReset registered_reset(reset_blaster);
}  // namespace

namespace {

// A shorter entry fails at its terminator, so nothing past its end is read. The last test makes
// entry + 8 at worst the terminator, which parse_blaster relies on.
bool is_blaster_entry(const char* entry) {
  static const char NAME[] = "BLASTER";
  for (int i = 0; i < 7; ++i) {
    if (std::toupper(static_cast<unsigned char>(entry[i])) != NAME[i]) return false;
  }
  return entry[7] != '\0';
}

// Text to integer as the C runtime does it, kept to 16 bits.
int16_t parse_decimal(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  uint16_t value = 0;
  while (*text >= '0' && *text <= '9') value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text++ - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int16_t parse_hex(const char* text) {
  uint16_t value = 0;
  // Stops at the first character that is not a hex digit: "220 I5" runs through 2, 0x22 and 0x220,
  // then ends at the space.
  for (int digit = hex_digit(*text); digit >= 0; digit = hex_digit(*++text)) {
    value = static_cast<uint16_t>(value * 16u + static_cast<uint16_t>(digit));
  }
  return static_cast<int16_t>(value);
}

void parse_blaster(char** envp, char dma_letter) {
  if (!envp) return;
  const char* value = nullptr;
  for (char** entry = envp; *entry; ++entry) {
    if (is_blaster_entry(*entry)) {
      value = *entry + 8;
      break;
    }
  }
  if (!value) return;
  // The caller picks the DMA token: 'D' for the 8-bit driver, 'H' for the 16-bit one.
  const char lower_dma = static_cast<char>(std::tolower(static_cast<unsigned char>(dma_letter)));
  for (const char* p = value; *p;) {
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (letter == 'a') sb_base = parse_hex(p + 1);
    else if (letter == lower_dma) sb_dma = parse_decimal(p + 1);
    else if (letter == 'i') sb_irq = parse_decimal(p + 1);
    // A token starts the value or follows a space; anything else is skipped.
    while (*p != ' ' && p[1] != '\0') ++p;
    ++p;
  }
}

void reset_blaster() {
  sb_base = 0x220;
  sb_irq = 5;
  sb_dma = 1;
}
