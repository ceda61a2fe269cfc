#pragma once
// One pass over a recording for the receivers: the file read as the card's file input reads it
// (libsndfile, mixed to mono), converted to the receivers' rate and fed to each of them in turn.
#include <functional>
#include <string>
#include <vector>

#include "platform/host/receiver/tone_receiver.h"

namespace receiver {

struct ScanResult {
  std::vector<std::vector<Heard>> heard;  // per receiver, in the order given
  double seconds = 0.0;                   // of audio scanned
  std::string error;                      // why the file could not be read (on), empty if it could
};

// `progress`, if set, is told the seconds scanned every half second of audio or so.
ScanResult scan_recording(const std::string& path, const std::vector<ToneReceiver*>& receivers,
                          const std::function<void(double)>& progress = nullptr);

}  // namespace receiver
