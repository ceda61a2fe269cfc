#include "platform/host/receiver/recording_scan.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/host/file_source.h"

namespace receiver {

ScanResult scan_recording(const std::string& path, const std::vector<ToneReceiver*>& receivers,
                          const std::function<void(double)>& progress) {
  ScanResult result;
  result.heard.resize(receivers.size());
  std::unique_ptr<host::FileSource> file = host::FileSource::open(path, false, &result.error);
  if (!file) return result;
  file->set_on_error([&](const std::string& why) { result.error = why; });
  constexpr std::size_t kBlock = 4000;  // half a second
  std::vector<float> block(kBlock);
  long long fed = 0;
  while (!file->ended()) {
    file->read(kRate, block.data(), kBlock);
    std::size_t n = kBlock;
    if (file->ended()) {
      // The read that ends the file fills the rest with silence: only the file's own samples count.
      auto total = static_cast<long long>(std::llround(file->position_seconds() * kRate));
      n = static_cast<std::size_t>(std::clamp(total - fed, 0LL, static_cast<long long>(kBlock)));
    }
    for (ToneReceiver* r : receivers) r->feed(block.data(), n);
    fed += static_cast<long long>(n);
    result.seconds = static_cast<double>(fed) / kRate;
    if (progress) progress(result.seconds);
  }
  for (std::size_t i = 0; i < receivers.size(); ++i) {
    receivers[i]->finish();
    result.heard[i] = receivers[i]->take();
  }
  return result;
}

}  // namespace receiver
