// The command line and the BLASTER variable on arbitrary input, with the real drivers talking to
// the emulated card. The input's first line is one environment entry (normally BLASTER=...),
// the rest is split into argument words at blanks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "src/capture/blaster.h"
#include "src/app/command_line.h"

namespace {

// Each unrecognised switch waits for one key; more waiting than this ends by itself.
constexpr int KEYS_READY = 16;

// The drivers look for a card for 101 x 1,000,000 status polls before they give up, which takes
// a minute here: inputs whose BLASTER names a port where no card can sit are left out, and the
// card is put where the variable says.
bool card_can_sit_at(int16_t base) { return base >= 0x210 && base <= 0x280 && (base & 0xF) == 0; }

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// What start-up relies on once the command line has been taken.
void check_result(int code, bool returned) {
  if (!returned) {
    if (code != 0 && code != 1) fail("the command line ended with a status other than 0 or 1");
    return;
  }
  if (!(settings.max_amp >= 0.01f && settings.max_amp <= 2.0f)) fail("max_amp outside 0.01..2");
  if (settings.sample_rate < 5000 || settings.sample_rate > 88200) fail("sample_rate outside 5000..88200");
  int16_t n = settings.fft_length;
  if (n < 8 || n > 2048 || (n & (n - 1)) != 0) fail("fft_length not a power of two in 8..2048");
  if (settings.soundcard != 0 && settings.soundcard != 1) fail("a driver was set up for an invalid card");
  if (!capture_driver.capture_start || !capture_driver.capture_stop || !capture_driver.capture_shutdown ||
      !capture_driver.capture_queue)
    fail("parse_command_line returned without a complete driver");
  if (capture_driver.sample_bits != 8 && capture_driver.sample_bits != 16) fail("sample_bits neither 8 nor 16");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::enter_scratch_directory();
  fuzz_support::silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t newline = text.find('\n');
  std::string entry = text.substr(0, newline);
  std::vector<std::string> words = split_words(newline == std::string::npos ? "" : text.substr(newline + 1));

  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  entry.push_back('\0');
  char* envp[] = {const_cast<char*>("PATH=/usr/bin"), entry.data(), nullptr};

  fuzz_support::reset_configuration();
  parse_blaster(envp, 'D');
  int16_t base = sb_base;
  if (!card_can_sit_at(base)) return -1;

  pc::MachineConfig config;
  const pc::CardModel models[] = {pc::CardModel::Sb16, pc::CardModel::SbPro, pc::CardModel::Sb20};
  config.card.model = models[size % 3];
  config.card.base = static_cast<uint16_t>(base);
  auto machine = std::make_unique<pc::Machine>(config);
  dos_attach(machine.get());
  fuzz_support::reset_configuration();
  for (int i = 0; i < KEYS_READY; ++i) machine->keyboard.push(pc::SCAN_ENTER, '\r');

  bool returned = false;
  int code = dos_run([&] {
    parse_command_line(static_cast<int>(words.size()), argv.data(), envp);
    returned = true;
    return 0;
  });
  check_result(code, returned);
  if (returned) capture_driver.capture_shutdown();
  dos_attach(nullptr);
  return 0;
}
