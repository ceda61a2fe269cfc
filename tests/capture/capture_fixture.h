#pragma once
// A fresh emulated PC for the capture drivers: card model and resources chosen per test,
// console output captured, program exits caught, and the ring driven like the main loop does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"
#include "src/capture/blaster.h"
#include "src/capture/mixer.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"

namespace capture_test {

constexpr int NO_EXIT = -1;

// A signal that counts: sample k is k (mod `period`) in units of `step` of full scale, so a
// test can tell exactly which samples a block holds.
class CountingSource : public pc::AudioSource {
 public:
  CountingSource(double step, int period) : step_(step), period_(period) {}
  void read(double, float* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(next_++ % period_) * step_);
  }

 private:
  double step_;
  int period_;
  long next_ = 0;
};

class ConstantSource : public pc::AudioSource {
 public:
  explicit ConstantSource(float value) : value_(value) {}
  void read(double, float* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) out[i] = value_;
  }

 private:
  float value_;
};

inline pc::CardConfig card(pc::CardModel model, uint16_t base = 0x220, int irq = 5, int dma8 = 1, int dma16 = 5) {
  pc::CardConfig c;
  c.model = model;
  c.base = base;
  c.irq = irq;
  c.dma8 = dma8;
  c.dma16 = dma16;
  return c;
}

class CaptureTest : public testing::Test {
 protected:
  void TearDown() override {
    dos_reset();
    dos_set_console_sink(nullptr);
    dos_attach(nullptr);
  }

  // Builds the machine; the program's globals start as at a fresh program start.
  pc::Machine& boot(const pc::CardConfig& config) {
    pc::MachineConfig mc;
    mc.card = config;
    machine_ = std::make_unique<pc::Machine>(mc);
    dos_attach(machine_.get());
    dos_reset();
    console_.clear();
    dos_set_console_sink([this](std::string_view text) { console_.append(text); });
    sb_base = 0x220;
    sb_irq = 5;
    sb_dma = 1;
    mic_level = ext_level = cd_level = 0;
    capture_driver = CaptureDriver{};
    settings = default_settings();
    ring.fill_index = 0;
    ring.process_index = 0;
    ring.queue_index = 0;
    for (auto& flag : ring.ready) flag = 0;
    return *machine_;
  }

  pc::Machine& m() { return *machine_; }

  // The ring blocks as start-up allocates them, in the machine's own memory.
  void allocate_ring() {
    uint32_t bytes = static_cast<uint32_t>(MAX_FFT_LENGTH) * static_cast<uint32_t>(capture_driver.sample_bits / 8);
    for (auto& block : ring.buffer) {
      block = page_safe_alloc(bytes);
      ASSERT_FALSE(block.is_null());
      std::memset(far_bytes(block, bytes), 0, bytes);
    }
  }

  // Runs program code; the exit status when it ended the program, NO_EXIT otherwise.
  int run(const std::function<void()>& fn) {
    return dos_run([&] {
      fn();
      return NO_EXIT;
    });
  }

  // The driver's initialisation with a BLASTER value (nullptr: no variable at all).
  int init(void (*driver_init)(char**), const char* blaster) {
    std::string entry = blaster ? std::string("BLASTER=") + blaster : std::string("PATH=C:\\DOS");
    std::vector<char*> env = {entry.data(), nullptr};
    return run([&] { driver_init(env.data()); });
  }

  // Lets virtual time run until `done` holds; false when a whole virtual second passed first.
  bool run_until(const std::function<bool()>& done) {
    pc::Nanos give_up = m().clock.now() + pc::NS_PER_S;
    while (!done()) {
      if (m().clock.now() > give_up) return false;
      m().idle();
    }
    return true;
  }

  // One pass of the main loop over a ready block.
  void process_one_block() {
    ring.ready[ring.process_index] = 0;
    advance_ring_index(ring.process_index);
    capture_driver.capture_queue(ring.buffer[ring.queue_index]);
    advance_ring_index(ring.queue_index);
  }

  void start_tracing() {
    m().bus.clear_trace();
    m().bus.set_tracing(true);
  }

  // Port writes since tracing started, as (port, value).
  std::vector<std::pair<uint16_t, uint8_t>> writes() const {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const auto& a : machine_->bus.trace()) {
      if (a.write) out.emplace_back(a.port, a.value);
    }
    return out;
  }

  std::vector<std::pair<uint16_t, uint8_t>> writes_to(std::initializer_list<uint16_t> ports) const {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const auto& w : writes()) {
      for (uint16_t p : ports) {
        if (w.first == p) out.push_back(w);
      }
    }
    return out;
  }

  std::string console_;
  std::unique_ptr<pc::Machine> machine_;
};

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

}  // namespace capture_test
