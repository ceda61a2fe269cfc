#include "platform/host/batch/archive.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/host/sound_file_length.h"

namespace batch {

namespace {

namespace fs = std::filesystem;

// Extensions of the formats libsndfile reads.
bool is_audio_name(const fs::path& path) {
  static const std::set<std::string> known = {".wav", ".wave", ".bwf", ".flac", ".ogg", ".oga", ".opus",
                                              ".aif", ".aiff", ".aifc", ".au",  ".snd", ".caf", ".w64",
                                              ".rf64", ".mp3", ".voc", ".sf",  ".paf", ".svx", ".nist"};
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return known.count(ext) != 0;
}

struct Walk {
  std::vector<std::string> found;
  std::vector<SkippedFolder>* skipped;
  std::vector<fs::path> open;  // the folders being walked, resolved: a link to one of them is a loop
};

void walk(const fs::path& folder, Walk* w);

void walk_entry(const fs::directory_entry& entry, Walk* w) {
  std::error_code ec;
  if (entry.is_regular_file(ec)) {
    if (is_audio_name(entry.path())) w->found.push_back(entry.path().string());
    return;
  }
  if (!entry.is_directory(ec)) return;
  fs::path resolved = fs::canonical(entry.path(), ec);
  if (!ec && std::find(w->open.begin(), w->open.end(), resolved) != w->open.end()) {
    w->skipped->push_back({entry.path().string(), "a link back to a folder above it, not followed", false});
    return;
  }
  walk(entry.path(), w);
}

// A subfolder that cannot be read is reported and the walk goes on with the rest.
void walk(const fs::path& folder, Walk* w) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (!ec) {
    w->open.push_back(fs::canonical(folder, ec));
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) walk_entry(*it, w);
    w->open.pop_back();
  }
  if (ec) w->skipped->push_back({folder.string(), "cannot read the folder: " + ec.message(), true});
}

bool add_folder(const std::string& folder, std::vector<std::string>* files, std::vector<SkippedFolder>* skipped,
                std::string* error) {
  std::error_code ec;
  fs::directory_iterator probe(folder, ec);
  if (ec) {
    *error = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  size_t before = skipped->size();
  Walk w{{}, skipped, {}};
  walk(folder, &w);
  std::sort(skipped->begin() + static_cast<std::ptrdiff_t>(before), skipped->end(),
            [](const SkippedFolder& a, const SkippedFolder& b) { return a.folder < b.folder; });
  std::sort(w.found.begin(), w.found.end());
  files->insert(files->end(), w.found.begin(), w.found.end());
  return true;
}

}  // namespace

bool collect_files(const std::vector<std::string>& paths, std::vector<std::string>* files,
                   std::vector<SkippedFolder>* skipped, std::string* error) {
  std::vector<std::string> all;
  for (const std::string& path : paths) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      *error = "cannot find " + path;
      return false;
    }
    if (fs::is_directory(status)) {
      if (!add_folder(path, &all, skipped, error)) return false;
    } else {
      all.push_back(path);
    }
  }
  std::set<std::string> seen;
  for (std::string& f : all) {
    if (seen.insert(f).second) files->push_back(f);
  }
  return true;
}

Probe probe_file(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {0.0, "not a regular file"};  // a FIFO would block the batch
  if (fs::file_size(path, ec) == 0 && !ec) return {0.0, "cannot read: the file is empty"};
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {0.0, std::string("cannot read: ") + sf_strerror(nullptr)};
  sf_close(file);
  if (info.samplerate <= 0 || info.channels <= 0) return {0.0, "cannot read: no sampling rate or channels"};
  if (info.frames <= 0) return {0.0, "no audio in the file"};
  // 0 where the length cannot be known (a cut Ogg file gives the library's "unknown", 2^63 frames).
  auto bytes = static_cast<int64_t>(fs::file_size(path, ec));
  return {static_cast<double>(host::trusted_frames(info, ec ? 0 : bytes)) / info.samplerate, {}};
}

}  // namespace batch
