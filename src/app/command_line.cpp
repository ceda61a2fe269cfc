/*
 * Turns the program's arguments into values in the global settings, brings these into range and
 * starts the chosen sound card's driver. Switches are applied in order, so a later one overrides
 * an earlier one. The limits come after all of them, and the driver last, so that it is set up
 * with the final settings.
 */
#include "src/app/command_line.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/dos/dos.h"
#include "src/capture/sb16_driver.h"
#include "src/capture/sb8_driver.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"

namespace {

void print_usage() {
  dos_printf("-Cnumber selects the soundcard (0=SB, 1=SB16).\n");
  dos_printf("-Snumber sets the sampling rate.\n");
  dos_printf("-Fnumber sets the length of the FFT.\n");
  dos_printf("-Mnumber sets the scale maximum.\n");
  dos_printf("-L sets a logarithmic scale for the frequency axis.\n");
  dos_printf("-? or -H displays this message.\n");
}

void wait_for_keystroke() {
  // A first result of 0 announces an extended key, such as an arrow, whose code follows; the
  // second call takes it so that it is not left for the next read.
  if (dos_getch() == 0) dos_getch();
}

// A switch's number as a float: not a number gives 0, and one beyond a float's range is
// infinite, as the conversion makes it, for the limits to take.
float switch_decimal(const char* text) {
  double v = 0.0;
  scan_decimal(text, &v);
  constexpr float INFINITE = std::numeric_limits<float>::infinity();
  if (std::fabs(v) > std::numeric_limits<float>::max()) return v > 0 ? INFINITE : -INFINITE;
  return static_cast<float>(v);
}

// The number follows its letter directly, as in -F1024. A lone "-" has the terminator as its
// letter and is reported as unrecognized.
void apply_switch(const char* arg) {
  const char* value = arg + 2;
  switch (arg[1]) {
    case '?':
    case 'H':
    case 'h':
      print_usage();
      dos_exit(0);
    case 'C':
    case 'c':
      settings.soundcard = static_cast<int16_t>(parse_card_name(value));
      return;
    case 'F':
    case 'f':
      settings.fft_length = static_cast<int16_t>(std::atol(value));
      return;
    case 'L':
    case 'l':
      settings.log_freq_scale = 1;
      return;
    case 'M':
    case 'm':
      settings.max_amp = switch_decimal(value);
      return;
    case 'S':
    case 's':
      settings.sample_rate = static_cast<int32_t>(std::atol(value));
      return;
    default:
      dos_printf("Ignoring unrecognized switch: %s\n", arg);
      dos_printf("Press <ENTER> to continue...\n");
      wait_for_keystroke();
  }
}

}  // namespace

void apply_limits() {
  double amp = settings.max_amp;
  if (amp > 2.0) settings.max_amp = 2.0f;
  // The negated test also catches a NaN, for which every comparison is false. Text that is no
  // number arrives as 0 and gets the minimum as well.
  if (!(amp >= 0.01)) settings.max_amp = 0.01f;
  if (settings.sample_rate > 88200) settings.sample_rate = 88200;
  if (settings.sample_rate < 5000) settings.sample_rate = 5000;
  if (settings.fft_length < 8) settings.fft_length = 8;
  if (settings.fft_length > 2048) settings.fft_length = 2048;
  // Rounds the length down to a power of two: 1000 halves nine times before reaching 1 and becomes
  // 512. With the length already within 8..2048, the result stays there too.
  int halvings = 0;
  for (int16_t n = settings.fft_length; n > 1; n = static_cast<int16_t>(n >> 1)) ++halvings;
  settings.fft_length = static_cast<int16_t>(1 << halvings);
}

void select_driver(char** envp) {
  if (settings.soundcard == 0) sb8_init(envp);
  if (settings.soundcard == 1) sb16_init(envp);
  // A start routine in capture_driver is the sign that a driver was installed; without one the
  // program prints the choices and exits with status 1.
  if (capture_driver.capture_start) return;
  dos_printf("Error: Invalid soundcard selection\n");
  dos_printf("Valid choices are:\n");
  dos_printf("  %s (%d)\n", "SB8", 0);
  dos_printf("  %s (%d)\n", "SB16", 1);
  dos_exit(1);
}

void parse_command_line(int argc, char** argv, char** envp) {
  // Counts from 0, so argv[0] is handled as an argument like the rest.
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-') {
      apply_switch(arg);
      continue;
    }
    dos_printf("Ignoring unrecognized parameter: %s  (use -h for help)\n", arg);
  }
  apply_limits();
  select_driver(envp);
}
