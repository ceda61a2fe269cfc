/*
 * Turns environment text into a HostConfig, and a card's settings back into one line of text.
 * parse_host_config fetches each variable through the caller's lookup and hands the harder ones to
 * their own parsers; a variable that is unset or empty leaves its field as it was. The first bad
 * value stops the parse with a message in *error, and fields set before it keep their new values,
 * so the config is to be used only after true.
 */
#include "platform/host/host_config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "platform/pc/cpu_features.h"

namespace host {

namespace {

// Digits only, and within what an int holds: a value is checked before it is narrowed.
bool parse_decimal(const std::string& text, int* value) {
  // The digit test also refuses the signs and leading spaces that strtol would take; empty text
  // needs its own test, as the search finds nothing wrong in it.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtol reports overflow through errno and does not clear it on success, so an earlier ERANGE
  // would refuse a good number.
  errno = 0;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  return true;
}

// One letter, in either case, and its value: "A220" sets the base to 0x220, "i5" the interrupt to
// 5. The card is written only once the value has passed its range.
bool parse_resource(const std::string& token, pc::CardConfig* card) {
  if (token.size() < 2) return false;
  std::string value = token.substr(1);
  int v = 0;
  switch (std::toupper(static_cast<unsigned char>(token[0]))) {
    case 'A': {
      // Hex digits only, so the "0x" prefix that strtol accepts in base 16 is refused.
      if (value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
      errno = 0;
      long port = std::strtol(value.c_str(), nullptr, 16);
      if (errno == ERANGE || port <= 0 || port > 0xFFF0) return false;
      card->base = static_cast<uint16_t>(port);
      return true;
    }
    case 'I':
      if (!parse_decimal(value, &v) || v < 0 || v > 15) return false;
      card->irq = v;
      return true;
    case 'D':
      if (!parse_decimal(value, &v) || v < 0 || v > 3) return false;
      card->dma8 = v;
      return true;
    case 'H':
      // The ranges of D and H do not overlap: "D5" and "H1" are both refused.
      if (!parse_decimal(value, &v) || v < 4 || v > 7) return false;
      card->dma16 = v;
      return true;
    default:
      return false;
  }
}

const char* value_of(const EnvLookup& env, const char* name) {
  const char* v = env(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

// The model comes first, in lower case; resources follow in any order, and the last of a repeated
// one wins. Those not named keep the values the card came with.
bool parse_card(const std::string& text, pc::CardConfig* card, std::string* error) {
  std::istringstream words(text);
  std::string model;
  words >> model;
  if (model == "sb16") {
    card->model = pc::CardModel::Sb16;
  } else if (model == "sbpro") {
    card->model = pc::CardModel::SbPro;
  } else if (model == "sb20") {
    card->model = pc::CardModel::Sb20;
  } else {
    *error = "TONESCAN_CARD: unknown card '" + model + "' (use sb16, sbpro or sb20)";
    return false;
  }
  std::string token;
  while (words >> token) {
    if (!parse_resource(token, card)) {
      *error = "TONESCAN_CARD: bad resource '" + token + "' (use A220 I5 D1 H5)";
      return false;
    }
  }
  return true;
}

std::string clock_error(const std::string& text, std::tm* tm) {
  int y, mo, d, h, mi, s;
  char tail;
  // Exactly six conversions means that nothing follows the seconds; a trailing character would
  // fill `tail` and make seven.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return "cannot read '" + text + "' (use YYYY-MM-DDTHH:MM:SS)";
  if (y < 1980) return "'" + text + "' is before 1980, where the DOS clock begins";
  *tm = std::tm{};
  tm->tm_year = y - 1900;
  tm->tm_mon = mo - 1;
  tm->tm_mday = d;
  tm->tm_hour = h;
  tm->tm_min = mi;
  tm->tm_sec = s;
  // timegm normalises its argument, so it gets a copy: 2023-02-30 comes back as 2 March, and the
  // day and month no longer match.
  std::tm check = *tm;
  std::time_t t = timegm(&check);
  std::tm back{};
  gmtime_r(&t, &back);
  // The ranges are tested too, as 10:75 would roll over to 11:15 on the same day and pass the
  // comparison.
  bool real = mo >= 1 && mo <= 12 && d >= 1 && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59 &&
              back.tm_mday == d && back.tm_mon == mo - 1;
  return real ? std::string() : "no such date and time '" + text + "'";
}

// The port is written in hex without a prefix, the rest in decimal: an Sb16 at 0x220 with 5, 1 and
// 5 gives "A220 I5 D1 H5 T6". Other models have no H part.
std::string blaster_for(const pc::CardConfig& card) {
  char text[64];
  int type = card.model == pc::CardModel::Sb16 ? 6 : card.model == pc::CardModel::SbPro ? 4 : 3;
  if (card.model == pc::CardModel::Sb16) {
    std::snprintf(text, sizeof text, "A%X I%d D%d H%d T%d", card.base, card.irq, card.dma8, card.dma16, type);
  } else {
    std::snprintf(text, sizeof text, "A%X I%d D%d T%d", card.base, card.irq, card.dma8, type);
  }
  return text;
}

bool parse_host_config(const EnvLookup& env, HostConfig* config, std::string* error) {
  if (const char* speed = value_of(env, "TONESCAN_SPEED")) {
    std::string s = speed;
    if (s == "realtime") {
      config->pacing = pc::Pacing::Realtime;
    } else if (s == "fast") {
      config->pacing = pc::Pacing::Fast;
    } else {
      *error = "TONESCAN_SPEED: unknown value '" + s + "' (use realtime or fast)";
      return false;
    }
  }
  if (const char* keys = value_of(env, "TONESCAN_KEYS")) {
    std::string why;
    if (!parse_key_script(keys, &config->keys, &why)) {
      *error = "TONESCAN_KEYS: " + why;
      return false;
    }
    config->has_keys = true;
  }
  if (const char* clock = value_of(env, "TONESCAN_CLOCK")) {
    std::tm tm{};
    if (std::string why = clock_error(clock, &tm); !why.empty()) {
      *error = "TONESCAN_CLOCK: " + why;
      return false;
    }
    config->clock = tm;
  }
  if (const char* display = value_of(env, "TONESCAN_DISPLAY")) {
    std::string d = display;
    if (d == "window") {
      config->display = DisplayChoice::Window;
    } else if (d == "none") {
      config->display = DisplayChoice::None;
    } else {
      *error = "TONESCAN_DISPLAY: unknown value '" + d + "' (use window or none)";
      return false;
    }
  }
  // This only checks the value; the level is not stored in the config.
  if (const char* vector = value_of(env, "TONESCAN_VECTOR")) {
    pc::VectorLevel level;
    if (!pc::parse_vector_level(vector, &level, error)) {
      *error = "TONESCAN_VECTOR: " + *error;
      return false;
    }
  }
  if (const char* shot = value_of(env, "TONESCAN_SCREENSHOT")) config->screenshot = shot;
  if (const char* input = value_of(env, "TONESCAN_INPUT")) config->input = input;
  if (const char* output = value_of(env, "TONESCAN_OUTPUT")) config->output = output;
  if (const char* trace = value_of(env, "TONESCAN_TRACE")) config->trace = trace;
  // Kept last because its result is returned directly: a step placed after it would be skipped
  // whenever a card is given. parse_card's messages already name the variable.
  if (const char* card = value_of(env, "TONESCAN_CARD")) return parse_card(card, &config->card, error);
  return true;
}

}  // namespace host
