#pragma once
// The machine configuration, read from TONESCAN_* environment variables before the program
// starts. A malformed value gives one line naming the variable and exit status 2.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/key_script.h"
#include "platform/pc/machine.h"

namespace host {

enum class DisplayChoice { Auto, Window, None };

struct HostConfig {
  pc::Pacing pacing = pc::Pacing::Realtime;
  KeyScript keys;
  bool has_keys = false;
  std::optional<std::tm> clock;
  DisplayChoice display = DisplayChoice::Auto;
  std::string screenshot;
  std::string input;    // TONESCAN_INPUT as given (empty: the default)
  std::string output;   // TONESCAN_OUTPUT as given (empty: the default)
  pc::CardConfig card;
  std::string trace;
};

// getenv-like lookup, so tests can pass their own environment.
using EnvLookup = std::function<const char*(const char* name)>;

bool parse_host_config(const EnvLookup& env, HostConfig* config, std::string* error);
bool parse_card(const std::string& text, pc::CardConfig* card, std::string* error);
// Empty when the text (YYYY-MM-DDTHH:MM:SS) is a time the DOS clock can start at, else why not.
std::string clock_error(const std::string& text, std::tm* tm);
// The BLASTER value a PC's start-up file would set for this card.
std::string blaster_for(const pc::CardConfig& card);

}  // namespace host
