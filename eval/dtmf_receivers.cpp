// Runs the DTMF receivers measured for the batch over recordings, through the batch's own scan,
// and prints what each heard, one "receiver<TAB>file<TAB>digit<TAB>start_s" a line (and one
// with no digit for each receiver and file, so that a receiver that heard nothing is seen too):
//   ours             the host's receiver
//   spandsp          SpanDSP's receiver as shipped
//   spandsp-tuned    SpanDSP's with the bounds the issue asks (twist 10 dB, reverse twist 6 dB,
//                    level down to -45 dBm0), no dial-tone filter
//   spandsp-hp300    the same behind a 300 Hz high-pass (the squelch tone taken off first)
//
//   dtmf_receivers [--only NAME] FILE...
#include <spandsp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/host/receiver/dtmf_receiver.h"
#include "platform/host/receiver/recording_scan.h"

namespace {

class SpanDspReceiver : public receiver::ToneReceiver {
 public:
  SpanDspReceiver(bool tuned, double high_pass_hz) : high_pass_(high_pass_hz > 0) {
    rx_ = dtmf_rx_init(nullptr, nullptr, nullptr);
    dtmf_rx_set_realtime_callback(rx_, &SpanDspReceiver::report, this);
    if (tuned) dtmf_rx_parms(rx_, 0, 10, 6, -45);
    if (high_pass_) {
      double w = 2 * std::numbers::pi * high_pass_hz / receiver::kRate, alpha = std::sin(w) / std::sqrt(2.0);
      double a0 = 1 + alpha;
      b0_ = (1 + std::cos(w)) / 2 / a0, b1_ = -(1 + std::cos(w)) / a0, b2_ = b0_;
      a1_ = -2 * std::cos(w) / a0, a2_ = (1 - alpha) / a0;
    }
  }
  ~SpanDspReceiver() override { dtmf_rx_free(rx_); }
  void feed(const float* samples, std::size_t count) override {
    std::vector<int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i) {
      double x = samples[i];
      if (high_pass_) {
        double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        x = y;
      }
      pcm[i] = static_cast<int16_t>(std::lround(std::fmax(-1.0, std::fmin(32767.0 / 32768, x)) * 32768));
    }
    for (std::size_t i = 0; i < count; ++i) {
      dtmf_rx(rx_, &pcm[i], 1);  // one at a time, so a report knows its sample
      ++samples_;
    }
  }
  void finish() override {}
  std::vector<receiver::Heard> take() override { return std::move(heard_); }

 private:
  static void report(void* self, int code, int, int) {
    auto* me = static_cast<SpanDspReceiver*>(self);
    if (code == 0) return;
    double t = static_cast<double>(me->samples_) / receiver::kRate;
    me->heard_.push_back({std::string(1, static_cast<char>(code)), t, t});
  }
  dtmf_rx_state_t* rx_;
  bool high_pass_;
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0, z1_ = 0, z2_ = 0;
  long long samples_ = 0;
  std::vector<receiver::Heard> heard_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names = {"ours", "spandsp", "spandsp-tuned", "spandsp-hp300"};
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--only") {
    names = {argv[2]};
    first = 3;
  }
  int status = 0;
  for (int a = first; a < argc; ++a) {
    receiver::DtmfReceiver ours;
    SpanDspReceiver shipped(false, 0), tuned(true, 0), filtered(true, 300);
    std::vector<receiver::ToneReceiver*> all = {&ours, &shipped, &tuned, &filtered}, chosen;
    const char* known[] = {"ours", "spandsp", "spandsp-tuned", "spandsp-hp300"};
    for (const std::string& n : names) {
      for (size_t k = 0; k < all.size(); ++k) {
        if (n == known[k]) chosen.push_back(all[k]);
      }
    }
    receiver::ScanResult scan = receiver::scan_recording(argv[a], chosen);
    if (!scan.error.empty()) {
      std::fprintf(stderr, "dtmf_receivers: %s\n", scan.error.c_str());
      status = 3;
    }
    for (std::size_t r = 0; r < scan.heard.size(); ++r) {
      std::printf("%s\t%s\t\t\n", names[r].c_str(), argv[a]);  // heard nothing, if nothing follows
      for (const receiver::Heard& h : scan.heard[r]) std::printf("%s\t%s\t%s\t%.4f\n", names[r].c_str(), argv[a], h.value.c_str(), h.start);
    }
  }
  return status;
}
