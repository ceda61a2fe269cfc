#pragma once
// What a batch tells its user: a progress line while it works (on a terminal only) and a
// summary at the end.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace batch {

struct Tally {
  size_t files = 0;        // to decode in this batch
  size_t files_done = 0;   // finished, failed or not
  size_t skipped = 0;      // already in the report
  size_t retried = 0;      // in the report with error rows alone, decoded again
  double audio_total = 0;  // s of audio to decode
  double audio_done = 0;   // s decoded, runs in progress counted by how far they got
  size_t dtmf = 0;
  size_t ctcss = 0;
  std::string dtmf_by;  // what made the DTMF rows ("the receiver"), empty when none were asked for
  std::string ctcss_by;  // the same for the CTCSS rows
  std::vector<std::pair<std::string, std::string>> failed;   // file, why
  std::vector<std::pair<std::string, std::string>> folders;  // left out: folder, why
};

class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  void show(const Tally& tally);  // at most twice a second
  void erase();
  double elapsed() const;

 private:
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

std::string summary(const Tally& tally, double elapsed, const std::string& report, bool interrupted);

// "1 file", "2 files".
std::string count_of(size_t n, const char* thing);

std::string merge_summary(size_t files, size_t parts, const std::vector<std::pair<std::string, std::string>>& failed,
                          const std::string& report);

}  // namespace batch
