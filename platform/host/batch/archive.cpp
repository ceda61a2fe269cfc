#include "platform/host/batch/archive.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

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

bool add_folder(const std::string& folder, std::vector<std::string>* files, std::string* error) {
  std::error_code ec;
  std::vector<std::string> found;
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_error;
    if (it->is_regular_file(type_error) && is_audio_name(it->path())) found.push_back(it->path().string());
  }
  if (ec) {
    *error = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  std::sort(found.begin(), found.end());
  files->insert(files->end(), found.begin(), found.end());
  return true;
}

}  // namespace

bool collect_files(const std::vector<std::string>& paths, std::vector<std::string>* files, std::string* error) {
  std::vector<std::string> all;
  for (const std::string& path : paths) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
      *error = "cannot find " + path;
      return false;
    }
    if (fs::is_directory(status)) {
      if (!add_folder(path, &all, error)) return false;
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
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {0.0, std::string("cannot read: ") + sf_strerror(nullptr)};
  sf_close(file);
  if (info.samplerate <= 0 || info.channels <= 0) return {0.0, "cannot read: no sampling rate or channels"};
  if (info.frames <= 0) return {0.0, "no audio in the file"};
  return {static_cast<double>(info.frames) / info.samplerate, {}};
}

}  // namespace batch
