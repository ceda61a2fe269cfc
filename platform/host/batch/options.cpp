/*
 * Turns the words of a batch command line into an Options value, or into one line saying why not.
 * parse_options walks the arguments once through a Reader: paths are recognized first, then the
 * plain flags, then take_valued for options with a value, and a leftover single-dash word is kept
 * as a switch for the program. Checks that need the whole line, such as whether any path was
 * given, run after the walk. On failure the Options may be partly filled, so only a true result
 * makes them usable.
 */
#include "platform/host/batch/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace batch {

namespace {

// A run reports how far it has got four times a second; ten seconds without a report is 40 of
// them missed, and five times the longest gap seen with eight batches sharing the cores.
constexpr double MIN_STALL_LIMIT = 10.0;

// The whole text must be a number from 1 to 4096: "8x" stops short of its end and is refused, and
// an overflowing number comes back from strtol as a limit outside the range. The 0 that stands for
// one process per core in Options is therefore only its default and cannot be typed. *value is
// untouched on failure.
bool parse_count(const std::string& text, int* value) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 1 || v > 4096) return false;
  *value = static_cast<int>(v);
  return true;
}

// Zero is accepted, since it has a meaning for --stall-limit. The finite test refuses "inf" and
// "nan" as well as numbers too large for a double, such as 1e999.
bool parse_seconds(const std::string& text, double* value) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v < 0.0) return false;
  *value = v;
  return true;
}

// A cursor over the arguments. Reading starts at index 0, so argv must begin at the first real
// argument: a leading command name would be taken for a path. next() checks no bound, so more()
// has to be asked first.
class Reader {
 public:
  Reader(int argc, char** argv) : argc_(argc), argv_(argv) {}
  bool more() const { return at_ < argc_; }
  std::string next() { return argv_[at_++]; }
  // The value of an option: the rest of "-j8", or the next argument.
  bool value(const std::string& arg, size_t name_length, std::string* out, std::string* error) {
    // "-j8" with length 2 gives "8", and "--mode=dtmf" with length 6 skips the equals sign and
    // gives "dtmf". "-o=" gives an empty text here, which the caller has to refuse.
    if (arg.size() > name_length) {
      *out = arg.substr(arg[name_length] == '=' ? name_length + 1 : name_length);
      return true;
    }
    // The following argument is taken as it stands, even if it looks like an option.
    if (!more()) {
      *error = arg + " needs a value";
      return false;
    }
    *out = next();
    return true;
  }

 private:
  int argc_;
  char** argv_;
  int at_ = 0;
};

// The name must end the argument or be followed by an equals sign, so "--modest" is not read as
// --mode.
bool is_long(const std::string& arg, const char* name) {
  size_t n = std::strlen(name);
  return arg.compare(0, n, name) == 0 && (arg.size() == n || arg[n] == '=');
}

// Sets the field only when both name and value match; any other pair falls through to the message,
// which lists the values for that name.
bool take_choice(const std::string& name, const std::string& v, Options* o, std::string* error) {
  if (name == "--format" && (v == "csv" || v == "jsonl")) {
    o->format = v == "csv" ? Format::Csv : Format::Jsonl;
    return true;
  }
  if (name == "--mode" && (v == "dtmf" || v == "ctcss" || v == "both")) {
    o->modes = v == "dtmf" ? Modes::Dtmf : v == "ctcss" ? Modes::Ctcss : Modes::Both;
    return true;
  }
  if (name == "--dtmf" && (v == "receiver" || v == "program")) {
    o->dtmf = v == "receiver" ? DtmfDecoder::Receiver : DtmfDecoder::Program;
    return true;
  }
  if (name == "--ctcss" && (v == "receiver" || v == "program")) {
    o->ctcss = v == "receiver" ? CtcssDecoder::Receiver : CtcssDecoder::Program;
    return true;
  }
  const char* choices = name == "--format" ? "csv or jsonl" : name == "--mode" ? "dtmf, ctcss or both" : "receiver or program";
  *error = name + ": unknown value '" + v + "' (use " + choices + ")";
  return false;
}

// Options that take a value; false when `arg` is none of them.
bool take_valued(Reader& in, const std::string& arg, Options* o, std::string* error, bool* ok) {
  struct Valued {
    const char* name;
    std::string* text;
  };
  // Shared by the four options with a fixed set of values. Its address in the table below marks
  // them, so their text goes on to take_choice instead of straight into Options.
  std::string choice;
  const Valued texts[] = {{"--name-time", &o->name_time}, {"--settings", &o->settings},
                          {"--jobs-file", &o->jobs_file}, {"--parts", &o->parts},
                          {"--format", &choice},          {"--mode", &choice},
                          {"--dtmf", &choice},            {"--ctcss", &choice}};
  for (const Valued& v : texts) {
    if (!is_long(arg, v.name)) continue;
    *ok = in.value(arg, std::strlen(v.name), v.text, error) && !v.text->empty();
    // True is returned for a bad value too: it means the option was recognized, while *ok tells
    // whether its value was good. A message already set by the Reader or take_choice is kept.
    if (*ok && v.text == &choice) *ok = take_choice(v.name, choice, o, error);
    else if (!*ok && error->empty()) *error = std::string(v.name) + " needs a value";
    return true;
  }
  struct Seconds {
    const char* name;
    double* value;
  };
  std::string text;
  for (Seconds v : {Seconds{"--sequence-gap", &o->sequence_gap}, Seconds{"--stall-limit", &o->stall_limit}}) {
    if (!is_long(arg, v.name)) continue;
    *ok = in.value(arg, std::strlen(v.name), &text, error);
    if (*ok && !parse_seconds(text, v.value)) {
      *error = std::string(v.name) + ": cannot read '" + text + "' (use seconds, for example 1 or 0.5)";
      *ok = false;
    }
    // Runs after parse_seconds has stored the number, so 5 is already in Options when it is
    // refused. 0 passes, as it turns the limit off.
    if (*ok && v.value == &o->stall_limit && o->stall_limit > 0 && o->stall_limit < MIN_STALL_LIMIT) {
      *error = "--stall-limit: " + text + " s would stop healthy runs (use at least 10, or 0 for never)";
      *ok = false;
    }
    return true;
  }
  // A prefix test, so "-oout.csv" works. Long options cannot match, as their second character is a
  // dash, and an existing file such as -orig.wav was already taken as a path by parse_options.
  if (arg.rfind("-o", 0) == 0) {
    *ok = in.value(arg, 2, &o->report, error) && !o->report.empty();
    if (!*ok && error->empty()) *error = "-o needs a file";
    return true;
  }
  if (arg.rfind("-j", 0) == 0) {
    *ok = in.value(arg, 2, &text, error);
    if (*ok && !parse_count(text, &o->jobs)) {
      *error = "-j: cannot read '" + text + "' (use a number of processes from 1)";
      *ok = false;
    }
    return true;
  }
  return false;
}

// The batch's own option words: never a path, even where a file of that name exists.
bool is_option_word(const std::string& arg) {
  // A new option needs its word here as well, or a file of that name would turn it into a path.
  static const char* const WORDS[] = {"--",          "--help",      "-h",          "-H",          "-?",
                                      "--mtime-start", "--resume",  "--merge",     "-o",          "-j",
                                      "--format",    "--mode",      "--name-time", "--settings",  "--jobs-file",
                                      "--parts",     "--sequence-gap", "--stall-limit", "--dtmf",
                                      "--ctcss"};
  // Whole words only: "-j8" or "--mode=both" does not match, so is_path looks for a file of that
  // name before it is read as an option.
  return std::any_of(std::begin(WORDS), std::end(WORDS), [&](const char* w) { return arg == w; });
}

// A name that starts with '-' from a shell's wildcard (-orig.wav, -C1.wav) is a path when it names
// a file or folder; the batch's own option words always mean themselves.
bool is_path(const std::string& arg) {
  // Words without a leading dash are paths without a look at the disk, so a mistyped name is not
  // noticed here.
  if (arg.empty() || arg[0] != '-' || arg == "-") return true;
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as a path.
  return !is_option_word(arg) && lstat(arg.c_str(), &st) == 0;
}

// Letter case is ignored, so SETUP.INI counts too. The cast keeps bytes above 0x7f from reaching
// tolower as negative values.
bool is_settings_name(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ini";
}

// As the program takes a settings file among its arguments, a batch takes one among its paths.
bool take_settings_path(Options* o, std::string* error) {
  // Works on the collected paths, so an .ini name after -- is a settings file too. One given by
  // --settings counts as the first, and a second is an error. The recordings keep their order.
  std::vector<std::string> audio;
  for (std::string& path : o->paths) {
    if (!is_settings_name(path)) {
      audio.push_back(path);
      continue;
    }
    if (!o->settings.empty()) {
      *error = "two settings files: " + o->settings + " and " + path;
      return false;
    }
    o->settings = path;
  }
  o->paths = audio;
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options* o, std::string* error) {
  Reader in(argc, argv);
  bool only_paths = false;
  while (in.more()) {
    std::string arg = in.next();
    // Must come before the option tests, so that a file whose name starts with a dash wins over a
    // switch spelled the same.
    if (only_paths || is_path(arg)) {
      o->paths.push_back(arg);
      continue;
    }
    bool ok = true;
    if (arg == "--") only_paths = true;
    else if (arg == "--help" || arg == "-h" || arg == "-H" || arg == "-?") o->help = true;
    else if (arg == "--mtime-start") o->mtime_start = true;
    else if (arg == "--resume") o->resume = true;
    else if (arg == "--merge") o->merge = true;
    else if (take_valued(in, arg, o, error, &ok)) {
      if (!ok) return false;
    } else if (arg.rfind("--", 0) == 0) {
      *error = "unknown option " + arg + " (see tonescan batch --help)";
      return false;
    } else {
      // Kept in the order given and not checked here: -C1 lands in this list.
      o->switches.push_back(arg);  // the program's own
    }
  }
  // Help needs no paths, so it leaves before the checks below; a bad option met during the walk
  // has already failed.
  if (o->help) return true;
  // Has to precede the empty test: a lone settings file leaves no paths, and that must be
  // reported.
  if (!take_settings_path(o, error)) return false;
  if (o->paths.empty()) {
    *error = o->merge ? "--merge needs the part files" : "no files or folders to decode (see tonescan batch --help)";
    return false;
  }
  // Unequal means exactly one of the two was given.
  if (o->jobs_file.empty() != o->parts.empty()) {
    *error = "--jobs-file and --parts go together";
    return false;
  }
  return true;
}

// A fixed text: the defaults and the 10 s minimum in it repeat Options and MIN_STALL_LIMIT, so a
// change there has to be made here by hand.
const char* batch_usage() {
  return "Usage: tonescan batch [OPTIONS] [PROGRAM SWITCHES] [SETTINGS.ini] [--] PATH...\n"
         "Decodes every audio file under the PATHs on every core into one report: the DTMF digits and the\n"
         "CTCSS tones by the host's receivers (or by runs of the program in fast mode).\n"
         "\n"
         "  -o FILE               the report (default tonescan-report.csv)\n"
         "  --format csv|jsonl    the report's form (default csv)\n"
         "  -j N                  worker processes (default: one per core)\n"
         "  --mode dtmf|ctcss|both  what to decode (default both: two runs of each file)\n"
         "  --dtmf receiver|program  DTMF rows by the host's receiver (default), or by the program's\n"
         "                        detector, the one the screen shows\n"
         "  --ctcss receiver|program  CTCSS rows by the host's receiver (default), or by the program's\n"
         "                        detector, the one the screen shows\n"
         "  --name-time PATTERN   the recording's start from its file name, in strftime form (%Y%m%d_%H%M%S)\n"
         "  --mtime-start         the recording's start from its modification time minus its duration\n"
         "  --sequence-gap S      digits less than S seconds apart form one sequence (default 1)\n"
         "  --stall-limit S       stop a run that gets no further for S seconds (default 300, at least 10;\n"
         "                        0: never)\n"
         "  --settings FILE       the program's settings file (also a PATH ending in .ini;\n"
         "                        default tonescan.ini here, if there is one)\n"
         "  --resume              skip the files the report already holds complete\n"
         "  --jobs-file FILE --parts DIR\n"
         "                        write one command per file for GNU parallel instead; each writes DIR/N.csv\n"
         "  --merge PART...       join part files into the report (-o), in the order of a local batch\n"
         "  --help, -h            this text\n"
         "  --                    every argument after it is a PATH\n"
         "Other switches (-C1, -S..., -F..., -M...) are the program's own and reach every run.\n"
         "An argument that starts with - and names an existing file or folder is a PATH (the batch's\n"
         "own option words above excepted); after -- every argument is.\n";
}

}  // namespace batch
