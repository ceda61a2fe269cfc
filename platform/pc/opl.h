#pragma once
// An OPL-style FM synthesizer on two register banks (ports base+0/+1 and base+2/+3).
//
// Each bank has nine two-operator channels. An operator sounds at
// F-number x multiplier x (50000 / 2^20) x 2^block Hz with its level (0.75 dB per step) and a
// simple attack/decay/sustain/release envelope in which the fastest rates are instant. The
// output is computed directly at any asked instant from the phase and envelope at the last
// change, so consumers at any sample rate see the same phase-continuous signal. Not modelled:
// key-scale level and rate, tremolo and vibrato, rhythm mode.
#include <cstdint>
#include <deque>

#include "platform/pc/clock.h"
#include "platform/pc/unmodelled.h"

namespace pc {

constexpr double OPL_STEP_HZ = 50000.0 / 1048576.0;
constexpr int OPL_BANKS = 2;
constexpr int OPL_CHANNELS = 9;
// One operator at full level and no attenuation, as a share of full scale.
constexpr double OPL_OPERATOR_AMPLITUDE = 0.125;
// How far back output_at can look past later writes (a recording block lags behind).
constexpr Nanos OPL_HISTORY = 2 * NS_PER_S;
// Timer resolutions of timers 1 and 2.
constexpr Nanos OPL_TIMER1_STEP = 80 * NS_PER_US;
constexpr Nanos OPL_TIMER2_STEP = 320 * NS_PER_US;

class Opl {
 public:
  explicit Opl(const Clock& clock);
  void reset();

  uint8_t read(uint16_t offset);               // offset 0..3: status
  void write(uint16_t offset, uint8_t value);  // offset 0..3
  void set_unmodelled(Unmodelled to) { unmodelled_ = std::move(to); }

  // The mono output (full scale +-1.0) at virtual time t. Times up to OPL_HISTORY before the
  // latest write still see the registers as they were then.
  double output_at(Nanos t);
  // Whether output_at gives zero at every instant from `from` to `to`, as the registers stand now.
  bool silent_between(Nanos from, Nanos to) const;

  uint8_t register_value(int bank, uint8_t reg) const { return regs_[bank & 1][reg]; }
  // The frequency an operator sounds at now (channel 0..8, op 0 modulator, 1 carrier).
  double operator_frequency(int bank, int channel, int op) const;

 private:
  void report_unmodelled_mode(uint8_t reg, uint8_t value);
  Unmodelled unmodelled_;
  enum class Stage : uint8_t { Off, Attack, Decay, Sustain, Release };
  struct Envelope {
    Stage stage = Stage::Off;
    Nanos since = 0;        // when the stage below was entered or last rebased
    double start_db = 96.0;  // attenuation at `since`
  };
  struct Operator {
    double freq = 0.0;
    double phase = 0.0;  // cycles at `phase_time`
    Nanos phase_time = 0;
    int wave = 0;
    double level_db = 0.0;
    double attack_s = 0.0;  // seconds for the whole 96 dB range; < 0 never
    double decay_s = -1.0;
    double release_s = -1.0;
    double sustain_db = 0.0;
    bool sustained = false;
    Envelope env;
  };
  struct Channel {
    Operator op[2];
    bool keyed = false;
    bool additive = false;
    double feedback = 0.0;  // cycles of self-modulation per unit of modulator output
  };
  struct Snapshot {
    Nanos time = 0;
    Channel channel[OPL_BANKS * OPL_CHANNELS];
    uint32_t sounding = 0;  // channels keyed or still in an envelope: the only ones worth summing
    Nanos silent_from = 0;  // from here on every channel's output is zero until the next snapshot
  };
  struct Timer {
    bool running = false;
    bool masked = false;
    bool flag = false;
    Nanos started = 0;
    Nanos checked = 0;  // overflows up to here are accounted for
  };

  void write_register(int bank, uint8_t reg, uint8_t value);
  void write_timer_control(uint8_t value);
  void update_timers();
  Channel& begin_change(int bank, int channel);
  void update_channel(int bank, int channel);
  void update_operator(int bank, int channel, int op, Operator& o, bool keyed_before, bool keyed_now);
  const Snapshot& snapshot_at(Nanos t) const;

  static double envelope_db(const Operator& o, Nanos t, Stage* stage_out);
  static Nanos silent_from(const Operator& o);
  static Nanos silent_from(const Channel& c);
  Nanos silent_from(const Snapshot& s) const;
  static double operator_output(const Operator& o, Nanos t, double modulation);
  static double channel_output(const Channel& c, Nanos t);

  const Clock& clock_;
  uint8_t regs_[OPL_BANKS][256] = {};
  uint8_t address_[OPL_BANKS] = {};
  Timer timer_[2];
  std::deque<Snapshot> history_;
};

}  // namespace pc
