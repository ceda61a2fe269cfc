/*
 * Turns a text description of sound inputs into open sources and hands them to the sound card's
 * jacks. The text is first split into jack and source pairs, then each source is opened in turn,
 * and the first failure ends the whole attempt with a message. The opened sources are held in
 * plugged_; live_, files_, pipes_ and progress_ only point at the same objects, for the queries
 * and callbacks that concern one kind of source.
 */
#include "platform/host/audio_input.h"

#include <cctype>

#include "platform/host/file_source.h"
#include "platform/host/live_capture.h"
#include "platform/host/signal_generator.h"

namespace host {

namespace {

constexpr const char* SOURCES = "use live, live:NAME, file:PATH, file:PATH,loop, gen:SIGNAL or none";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A bare "file:" or "live:" passes here because the next word may still complete it; check_source
// judges the finished text.
bool is_source(const std::string& word) {
  return word == "live" || word == "none" || starts_with(word, "live:") || starts_with(word, "file:") ||
         starts_with(word, "gen:");
}

// "NAME=..." with a name of letters only.
size_t jack_name_length(const std::string& word) {
  // The letters-only rule keeps an equals sign inside a source from being taken for a jack: in
  // "file:a=b.wav" the colon gives 0. A result of 0 means the word names no jack.
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return 0;
  for (size_t i = 0; i < eq; ++i) {
    if (!std::isalpha(static_cast<unsigned char>(word[i]))) return 0;
  }
  return eq;
}

bool jack_named(const std::string& name, pc::Jack* jack) {
  if (name == "mic") *jack = pc::Jack::Mic;
  else if (name == "line") *jack = pc::Jack::Line;
  else if (name == "cd") *jack = pc::Jack::Cd;
  else return false;
  return true;
}

const char* jack_text(pc::Jack jack) {
  switch (jack) {
    case pc::Jack::Mic: return "mic";
    case pc::Jack::Line: return "line";
    case pc::Jack::Cd: return "cd";
  }
  return "?";
}

bool check_source(const std::string& source, std::string* error) {
  if (source == "file:" || source == "file:,loop") {
    *error = "TONESCAN_INPUT: file: needs a path";
    return false;
  }
  if (source == "gen:") {
    *error = "TONESCAN_INPUT: gen: needs a signal (e.g. gen:demo or gen:sine:1000@-20)";
    return false;
  }
  if (source == "live:") {
    *error = "TONESCAN_INPUT: live: needs a device name (or use live for the default device)";
    return false;
  }
  return true;
}

}  // namespace

// The value is one or more words separated by blanks, each `JACK=SOURCE` or a bare SOURCE,
// which goes into the mic jack:
//   JACK    mic | line | cd            each at most once
//   SOURCE  live | live:NAME           the default or the named capture device
//           file:PATH | file:PATH,loop an audio file, once or repeated
//           gen:SIGNAL                   the built-in generator (see parse_generator)
//           none                       silence
// A word that is neither continues the path or device name before it, so those may hold
// blanks ("live:USB Audio Device").
bool parse_input_spec(const std::string& description, std::vector<InputEntry>* entries, std::string* error) {
  // On failure the list may be left holding the entries read so far.
  entries->clear();
  // Indexed by the jack's enum value, so the values must stay within 0 to 2.
  bool jack_used[3] = {};
  size_t source_start = 0;  // where the last entry's source begins in `description`
  size_t pos = 0;
  while (true) {
    size_t begin = description.find_first_not_of(" \t", pos);
    if (begin == std::string::npos) break;
    size_t end = description.find_first_of(" \t", begin);
    if (end == std::string::npos) end = description.size();
    pos = end;
    std::string word = description.substr(begin, end - begin);
    size_t name_length = jack_name_length(word);
    std::string source = name_length > 0 ? word.substr(name_length + 1) : word;
    if (name_length == 0 && !is_source(word)) {
      // Only paths and device names may hold blanks; a stray word after a gen: source or none is
      // an error.
      bool continues = !entries->empty() && (starts_with(entries->back().source, "file:") ||
                                             starts_with(entries->back().source, "live:"));
      if (!continues) {
        *error = "TONESCAN_INPUT: unknown source '" + word + "' (" + SOURCES + ")";
        return false;
      }
      // Cut again from the description rather than joined from words, so the blanks in between
      // survive exactly. In "mic=file:my song.wav" the source starts at 4 and the second word ends
      // at 20, which gives the 16 characters "file:my song.wav".
      entries->back().source = description.substr(source_start, end - source_start);
      continue;
    }
    InputEntry entry;
    if (name_length > 0 && !jack_named(word.substr(0, name_length), &entry.jack)) {
      *error = "TONESCAN_INPUT: unknown jack '" + word.substr(0, name_length) + "' (use mic, line or cd)";
      return false;
    }
    if (!is_source(source)) {
      *error = "TONESCAN_INPUT: unknown source '" + source + "' (" + SOURCES + ")";
      return false;
    }
    int index = static_cast<int>(entry.jack);
    // A bare source counts as a use of its jack too, so "live mic=none" is refused.
    if (jack_used[index]) {
      *error = std::string("TONESCAN_INPUT: jack ") + jack_text(entry.jack) + " is given twice";
      return false;
    }
    jack_used[index] = true;
    entry.source = source;
    source_start = begin + (name_length > 0 ? name_length + 1 : 0);
    entries->push_back(entry);
  }
  // Checked only now, when continuation words have been joined: the "file:" of "file: a.wav" looks
  // empty until its second word is read.
  for (const InputEntry& entry : *entries) {
    if (!check_source(entry.source, error)) return false;
  }
  return true;
}

AudioInput::~AudioInput() = default;

std::unique_ptr<AudioInput> AudioInput::create(const std::string& description, bool fast, std::string* error) {
  std::vector<InputEntry> entries;
  if (!parse_input_spec(description, &entries, error)) return nullptr;
  std::unique_ptr<AudioInput> input(new AudioInput());
  if (entries.empty()) {
    // Live sound where the machine has it, else something to look at.
    std::string ignored;
    // A failed open adds nothing to the lists, so the same object can go on to take the demo
    // signal. A live source that was asked for by name gets no such fallback: its error is
    // returned.
    if (!fast && input->open({pc::Jack::Mic, "live"}, false, &ignored)) return input;
    entries.push_back({pc::Jack::Mic, "gen:demo"});
  }
  for (const InputEntry& entry : entries) {
    if (!input->open(entry, fast, error)) return nullptr;
  }
  return input;
}

bool AudioInput::open(const InputEntry& entry, bool fast, std::string* error) {
  const std::string& s = entry.source;
  std::unique_ptr<pc::AudioSource> source;
  std::string why;
  if (s == "live" || starts_with(s, "live:")) {
    if (fast) {
      *error = "TONESCAN_INPUT: live input needs TONESCAN_SPEED=realtime";
      return false;
    }
    std::unique_ptr<LiveCapture> live = LiveCapture::open(s == "live" ? "" : s.substr(5), &why);
    if (live) live_.push_back(live.get());
    source = std::move(live);
  } else if (starts_with(s, "file:")) {
    std::string path = s.substr(5);
    // The suffix is itself 5 characters long, so a longer text leaves some path: "a.wav,loop" has
    // 10 and is cut to "a.wav".
    bool loop = path.size() > 5 && path.ends_with(",loop");
    if (loop) path.resize(path.size() - 5);
    std::unique_ptr<FileSource> file = FileSource::open(path, loop, &why);
    if (file) {
      files_.push_back(file.get());
      if (file->piped()) pipes_.push_back(file.get());
      // Looped files are left out of the count, so they don't hold back the end callback. The
      // callback keeps a pointer to this object, which must outlive the file's use of it.
      if (!loop) {
        ++files_playing_;
        file->set_on_end([this] { file_ended(); });
      }
      // Progress follows the first file, but a looped one gives way to the first that plays once:
      // with a looped, then b and c played once, it is b.
      if (!progress_ || (progress_->looped() && !loop)) progress_ = file.get();
      source = std::move(file);
    }
  } else if (starts_with(s, "gen:")) {
    std::vector<GeneratorPart> parts;
    if (parse_generator(s.substr(4), &parts, &why)) source = std::make_unique<SignalGenerator>(std::move(parts));
    else why = s + ": " + why;
  }
  // For none the null source is intended, and it is still recorded below with its jack.
  if (!source && s != "none") {
    *error = "TONESCAN_INPUT: " + why;
    return false;
  }
  plugged_.push_back({entry.jack, s, std::move(source)});
  return true;
}

void AudioInput::set_on_error(std::function<void(const std::string&)> on_error) {
  for (FileSource* file : files_) file->set_on_error(on_error);
}

void AudioInput::set_on_wait(std::function<bool()> on_wait) {
  for (FileSource* file : files_) file->set_on_wait(on_wait);
}

// Returns the first pipe, in the order they were opened, that would have to wait for n; null when
// none would.
FileSource* AudioInput::stalled_pipe(size_t n) const {
  for (FileSource* file : pipes_) {
    if (file->would_wait(n)) return file;
  }
  return nullptr;
}

void AudioInput::file_ended() {
  // With two files played once and one looped, the count starts at 2 and the second end makes the
  // call.
  if (--files_playing_ == 0 && on_end_) on_end_();
}

// The card gets plain pointers while ownership stays here, so this object must outlive the card's
// use of them. A jack set to none is plugged with null.
void AudioInput::plug_into(pc::SoundBlaster& card) {
  for (const Plugged& p : plugged_) card.plug(p.jack, p.source.get());
}

// Null means either that the jack was not mentioned or that it was set to none.
pc::AudioSource* AudioInput::source(pc::Jack jack) const {
  for (const Plugged& p : plugged_) {
    if (p.jack == jack) return p.source.get();
  }
  return nullptr;
}

// Jacks are always written out, so a bare "gen:demo" comes back as "mic=gen:demo".
std::string AudioInput::describe() const {
  std::string text;
  for (const Plugged& p : plugged_) {
    if (!text.empty()) text += ' ';
    text += jack_text(p.jack);
    text += '=';
    text += p.text;
  }
  return text;
}

uint64_t AudioInput::underruns() const {
  uint64_t total = 0;
  for (const LiveCapture* live : live_) total += live->stream().underruns();
  return total;
}

// Without a file among the inputs, both position and duration read 0.
double AudioInput::position_seconds() const { return progress_ ? progress_->position_seconds() : 0.0; }

double AudioInput::duration_seconds() const { return progress_ ? progress_->duration_seconds() : 0.0; }

}  // namespace host
