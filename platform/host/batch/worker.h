#pragma once
// One run on one file, in a process of its own: the unchanged program on the emulated PC, fast,
// without a window, in DTMF or CTCSS mode with the log on; or, for rows by a receiver, the
// host's DTMF or CTCSS receiver over the recording. The process works in a scratch folder of its
// own (the program's log goes there) and reports each detection, with its place in the
// recording, and how far it has got, through a pipe.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/batch/detection_reader.h"
#include "platform/host/batch/options.h"
#include "platform/host/host_config.h"
#include "platform/host/session.h"

namespace batch {

struct RunSpec {
  std::string path;  // the audio file
  Kind mode = Kind::Dtmf;
  DtmfDecoder dtmf = DtmfDecoder::Receiver;  // of a DTMF run
  CtcssDecoder ctcss = CtcssDecoder::Receiver;  // of a CTCSS run
  double duration = 0.0;              // s, as probed
  host::HostConfig machine;           // the machine of the user's TONESCAN_* variables
  std::vector<std::string> switches;  // the program's own
  std::string settings;               // an absolute path, or empty for the program's default
  host::Session::Program program = nullptr;
};

class Worker {
 public:
  // Null with a reason when the process cannot be started.
  static std::unique_ptr<Worker> start(const RunSpec& run, const std::string& scratch_root, std::string* error);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  int fd() const { return fd_; }
  // Takes what the process has reported so far; false once it has closed its end.
  bool read_reports();
  double played() const { return played_; }
  // Seconds since the run started or last got further into its input.
  double still_for() const;
  // What the run has found so far, handed over.
  std::vector<Detection> take_detections() { return std::move(detections_); }
  // Waits for the process to end: empty when the run succeeded, else why it failed.
  std::string finish();
  void stop();  // kills the process (the batch is being interrupted)

 private:
  Worker() = default;
  void take_line(std::string_view line);

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string scratch_;
  std::string link_;  // the input's name inside the scratch folder
  std::string path_;
  std::string pending_;
  double played_ = 0.0;
  std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
  std::vector<Detection> detections_;
};

}  // namespace batch
