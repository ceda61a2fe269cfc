/*
 * Builds the host's help and version strings, and checks the command line and the environment,
 * returning results to the caller without printing. One table of variables drives three things:
 * the usage listing, the test for a known name, and the suggestion in a warning. An entry added
 * there therefore reaches all three. Names used only by the scripts sit in a second list, which
 * silences the warning but is neither listed nor suggested.
 */
#include "platform/host/usage.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

struct Variable {
  const char* name;
  const char* values;
};

// Every variable the host reads, as the usage lists it.
const Variable VARIABLES[] = {
    {"TONESCAN_SPEED", "realtime (default) or fast: virtual time as fast as the processor allows"},
    {"TONESCAN_INPUT", "live[:NAME], file:PATH[,loop], gen:SIGNAL or none; or mic=, line=, cd= words"},
    {"TONESCAN_OUTPUT", "speaker, file:PATH.wav|.flac|.ogg|.aiff or none: where FM tones go"},
    {"TONESCAN_CARD", "sb16 (default), sbpro or sb20, optionally with jumpers: sb16 A220 I5 D1 H5"},
    {"TONESCAN_DISPLAY", "window or none (default: a window when a display is available)"},
    {"TONESCAN_SCREENSHOT", "PATH.png: the screen as it stands when the program leaves graphics mode"},
    {"TONESCAN_KEYS", "a key script ('D G +10s <Esc>'), or @FILE to read it from a file"},
    {"TONESCAN_CLOCK", "YYYY-MM-DDTHH:MM:SS: where the DOS clock starts (default: now)"},
    {"TONESCAN_TRACE", "PATH: receives every port access"},
    {"TONESCAN_VECTOR", "plain, avx2, avx512 or neon: the vector level (default: the best this processor has)"},
};

// Read by the project's scripts, not by tonescan; set in a shell they are no mistake.
const char* const TOOL_VARIABLES[] = {"TONESCAN_JOBS"};

constexpr const char* PREFIX = "TONESCAN_";

// Edits (insert, delete, replace, swap of neighbours) that turn `a` into `b`.
size_t distance(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits that turn the first i characters of a into the first j of b. Row 0 and
  // column 0 are the empty prefixes, hence the extra one in each size.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours counts as one edit: CADR to CARD costs 1, where two replacements
      // would cost 2. The tests on i and j come first, as they keep the indexes i - 2 and j - 2 in
      // range.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

bool known(const std::string& name) {
  for (const Variable& v : VARIABLES) {
    if (name == v.name) return true;
  }
  for (const char* tool : TOOL_VARIABLES) {
    if (name == tool) return true;
  }
  return false;
}

std::string closest_to(const std::string& name) {
  size_t best = SIZE_MAX;
  std::vector<const char*> names;
  for (const Variable& v : VARIABLES) {
    size_t d = distance(name, v.name);
    // A strictly nearer name discards those gathered so far, and an equal one joins them.
    // Distances 5, 3, 3 leave the second and third names, in table order.
    if (d < best) names.clear();
    if (d <= best) names.push_back(v.name);
    best = std::min(best, d);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Three names read "A, B or C", two read "A or B".
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string version_line() { return std::string("tonescan ") + TONESCAN_VERSION; }

std::string usage_text() {
  std::string text =
      "Usage: tonescan [INIFILE] [-Cnumber] [-Snumber] [-Fnumber] [-Mnumber] [-L] [-? | -H]\n"
      "       tonescan --help | --version\n"
      "       tonescan batch [OPTIONS] PATH...   (decodes an archive; see tonescan batch --help)\n"
      "Audio spectrum analyser with DTMF and CTCSS decoders, DTMF dialler and CTCSS generator,\n"
      "running as a DOS program on an emulated PC with a Sound Blaster card and a VGA screen.\n"
      "\n"
      "The program's switches (the value follows the letter: -S44100, not -S 44100):\n"
      "  -Cnumber selects the soundcard (0=SB, 1=SB16).\n"
      "  -Snumber sets the sampling rate.\n"
      "  -Fnumber sets the length of the FFT.\n"
      "  -Mnumber sets the scale maximum.\n"
      "  -L sets a logarithmic scale for the frequency axis.\n"
      "  -? or -H displays this message.\n"
      "  INIFILE names the settings file (default tonescan.ini); it must not begin with - or /.\n"
      "\n"
      "The emulated PC (environment variables):\n";
  size_t width = 0;
  // The longest name sets the column: at 19 characters, a name of 14 is followed by 7 spaces.
  for (const Variable& v : VARIABLES) width = std::max(width, std::strlen(v.name));
  for (const Variable& v : VARIABLES) {
    std::string name = v.name;
    text += "  " + name + std::string(width - name.size() + 2, ' ') + v.values + "\n";
  }
  text +=
      "  BLASTER" + std::string(width - 7 + 2, ' ') +
      "the card's resources for the program (default: those of TONESCAN_CARD)\n"
      "\n"
      "Keys: H in the program shows its help; Q or Esc quits.\n"
      "More: man tonescan (before installing: man -l doc/tonescan.1)\n";
  return text;
}

bool asks_for_program_usage(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The test for the terminator is needed because strchr also finds the string's closing zero,
    // so a lone "-" would otherwise match. Only the first letter after the dash counts.
    if (argv[i][0] == '-' && argv[i][1] != '\0' && std::strchr("?hH", argv[i][1])) return true;
  }
  return false;
}

std::vector<std::string> unknown_variable_warnings(char** environ) {
  std::vector<std::string> warnings;
  // A null environ gives no warnings.
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, PREFIX, std::strlen(PREFIX)) != 0) continue;
    const char* eq = std::strchr(*e, '=');
    // An entry without "=" is taken whole as the name.
    std::string name = eq ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
    if (known(name)) continue;
    warnings.push_back("warning: unknown variable " + name + " is ignored (did you mean " + closest_to(name) + "?)");
  }
  return warnings;
}

}  // namespace host
