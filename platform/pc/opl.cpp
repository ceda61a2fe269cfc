/*
 * Turns register writes into a history of timed channel states, from which the output at an
 * instant is computed directly. A data write reaches update_channel, which opens a new snapshot if
 * the clock has moved and carries the channel's two operators up to now before applying the new
 * settings. output_at finds the snapshot in force at the asked instant and sums its sounding
 * channels. Each snapshot also stores the instant from which it is silent, so quiet stretches need
 * no summing. The timers stand apart and are brought up to date only on a status read or a timer
 * register write.
 */
#include "platform/pc/opl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pc {

namespace {

// Doubles as the length of the full envelope range, so the ramps below scale their times by db /
// SILENT_DB.
constexpr double SILENT_DB = 96.0;
constexpr double LEVEL_STEP_DB = 0.75;
// Time an envelope at rate 1 takes over the whole 96 dB range; each rate step halves it.
constexpr double ATTACK_RATE1_S = 2.826;
constexpr double DECAY_RATE1_S = 39.28;
// Phase shift of the carrier, in cycles, for a modulator at full output.
constexpr double MODULATION_CYCLES = 4.0;
constexpr int FEEDBACK_ITERATIONS = 4;
constexpr double TWO_PI = 6.283185307179586476925;

constexpr uint8_t CSM_REGISTER = 0x08;
constexpr uint8_t CSM_MODE = 0x80;
constexpr uint8_t RHYTHM_REGISTER = 0xBD;
constexpr uint8_t RHYTHM_MODE = 0x20;

// Being the largest Nanos, it survives std::max, so one endless operator makes its snapshot
// endless too.
constexpr Nanos NEVER = std::numeric_limits<Nanos>::max();

constexpr double MULTIPLIER[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};

// Register offset (0x00-0x15) of an operator slot; the offsets between (6, 7, 0x0E, 0x0F) are no slot.
int slot_of(int channel, int op) { return (channel / 3) * 8 + channel % 3 + 3 * op; }

// The inverse of slot_of; it leaves the outputs untouched when it returns false. Slot 0x0B, for
// instance, has within = 3 and gives channel 3, operator 1.
bool slot_channel(int slot, int* channel, int* op) {
  int within = slot % 8;
  if (slot > 0x15 || within > 5) return false;
  *channel = (slot / 8) * 3 + within % 3;
  *op = within / 3;
  return true;
}

// Seconds for the whole range at this rate; 0 is instant, negative never.
double rate_seconds(int rate, double rate1_seconds) {
  if (rate == 0) return -1.0;
  if (rate == 15) return 0.0;
  // Attack rate 4 gives 2.826 / 8, about 0.353 s.
  return rate1_seconds / static_cast<double>(1 << (rate - 1));
}

double seconds(Nanos dt) { return static_cast<double>(dt) / 1e9; }

double wave_value(int wave, double phase) {
  // floor, not truncation, because modulation can make the phase negative: -0.25 becomes 0.75.
  double frac = phase - std::floor(phase);
  double s = std::sin(TWO_PI * frac);
  switch (wave) {
    case 1: return s > 0.0 ? s : 0.0;
    case 2: return std::fabs(s);
    case 3: return (frac < 0.25 || (frac >= 0.5 && frac < 0.75)) ? std::fabs(s) : 0.0;
    default: return s;
  }
}

}  // namespace

Opl::Opl(const Clock& clock) : clock_(clock) { reset(); }

void Opl::reset() {
  for (auto& bank : regs_) std::fill(std::begin(bank), std::end(bank), uint8_t{0});
  address_[0] = address_[1] = 0;
  timer_[0] = timer_[1] = Timer{};
  history_.clear();
  // The history must never be empty, since back() is used without a check; trimming in
  // begin_change also leaves at least one snapshot.
  history_.emplace_back();
  history_.back().time = clock_.now();
  history_.back().silent_from = clock_.now();
}

// Reading does not clear the flags; only a control write with bit 7 does. Timer 1 alone gives
// 0xC0, timer 2 alone 0xA0.
uint8_t Opl::read(uint16_t) {
  update_timers();
  bool t1 = timer_[0].flag;
  bool t2 = timer_[1].flag;
  return static_cast<uint8_t>(((t1 || t2) ? 0x80 : 0) | (t1 ? 0x40 : 0) | (t2 ? 0x20 : 0));
}

void Opl::write(uint16_t offset, uint8_t value) {
  // Bit 1 of the offset picks the bank and bit 0 tells address from data. Each bank remembers its
  // own address, so writes to the two can be interleaved.
  int bank = (offset >> 1) & 1;
  if ((offset & 1) == 0) {
    address_[bank] = value;
    return;
  }
  write_register(bank, address_[bank], value);
}

void Opl::write_register(int bank, uint8_t reg, uint8_t value) {
  if (bank == 0 && reg >= 0x02 && reg <= 0x04) {
    update_timers();  // with the old presets and masks
    regs_[0][reg] = value;
    if (reg == 0x04) write_timer_control(value);
    return;
  }
  regs_[bank][reg] = value;
  if (bank == 0) report_unmodelled_mode(reg, value);
  // The waveform enable bit is here and affects every operator of the bank, so all its channels
  // are rebuilt.
  if (reg == 0x01) {
    for (int ch = 0; ch < OPL_CHANNELS; ++ch) update_channel(bank, ch);
    return;
  }
  int group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    int channel = 0, op = 0;
    if (slot_channel(reg & 0x1F, &channel, &op)) update_channel(bank, channel);
    return;
  }
  int row = reg & 0xF0;
  // The limit on the low digit also keeps 0xBD from being taken for a channel register.
  if ((row == 0xA0 || row == 0xB0 || row == 0xC0) && (reg & 0x0F) < OPL_CHANNELS) update_channel(bank, reg & 0x0F);
}

// Composite sine mode and the rhythm section are not modelled; the chip plays melodic voices.
void Opl::report_unmodelled_mode(uint8_t reg, uint8_t value) {
  if (reg == CSM_REGISTER && (value & CSM_MODE)) {
    report_unmodelled(unmodelled_, "FM: composite sine mode (register 08 = %02X)", value);
  }
  if (reg == RHYTHM_REGISTER && (value & RHYTHM_MODE)) {
    report_unmodelled(unmodelled_, "FM: rhythm mode (register BD = %02X)", value);
  }
}

void Opl::write_timer_control(uint8_t value) {
  // With bit 7 set the other bits are ignored: both timers keep their running and masked states.
  if (value & 0x80) {
    timer_[0].flag = timer_[1].flag = false;
    return;
  }
  for (int i = 0; i < 2; ++i) {
    bool start = (value >> i) & 1;
    // Timer 1 uses bit 6 as its mask and timer 2 bit 5. A value of 0x21 starts timer 1, and stops
    // and masks timer 2.
    timer_[i].masked = (value >> (6 - i)) & 1;
    // A timer that is already running keeps its start time, so rewriting the control register does
    // not shift its overflows.
    if (start && !timer_[i].running) timer_[i].started = clock_.now();
    timer_[i].running = start;
  }
}

// Sets the flag of a running, unmasked timer that overflowed since the last look.
void Opl::update_timers() {
  constexpr Nanos STEP[2] = {OPL_TIMER1_STEP, OPL_TIMER2_STEP};
  Nanos now = clock_.now();
  for (int i = 0; i < 2; ++i) {
    Timer& t = timer_[i];
    Nanos from = std::max(t.checked, t.started);
    // Moved on even for a stopped or masked timer, so overflows in that time do not raise the flag
    // later.
    t.checked = now;
    if (!t.running || t.masked) continue;
    Nanos period = (256 - regs_[0][0x02 + i]) * STEP[i];
    // The first overflow strictly after `from`. Preset 156 gives timer 1 a period of 100 x 80 us =
    // 8 ms; started at 0 and last checked at 9 ms, it overflows next at 16 ms.
    Nanos next = t.started + ((from - t.started) / period + 1) * period;
    if (next <= now) t.flag = true;
  }
}

Opl::Channel& Opl::begin_change(int bank, int channel) {
  Nanos now = clock_.now();
  // Writes at the same instant share one snapshot. Otherwise the latest one is copied first, so
  // earlier instants still see the old settings.
  if (history_.back().time < now) {
    history_.push_back(history_.back());
    history_.back().time = now;
    while (history_.size() > 1 && history_[1].time <= now - OPL_HISTORY) history_.pop_front();
  }
  return history_.back().channel[bank * OPL_CHANNELS + channel];
}

void Opl::update_channel(int bank, int channel) {
  Channel& c = begin_change(bank, channel);
  const uint8_t* r = regs_[bank];
  bool keyed = (r[0xB0 + channel] & 0x20) != 0;
  // c.keyed must still hold the old key state here, because the operators find key-on and key-off
  // by comparing the two.
  for (int op = 0; op < 2; ++op) update_operator(bank, channel, op, c.op[op], c.keyed, keyed);
  c.keyed = keyed;
  c.additive = (r[0xC0 + channel] & 1) != 0;
  int feedback = (r[0xC0 + channel] >> 1) & 7;
  // Feedback 1 gives 1/32 cycle and 7 gives 2 cycles, doubling with each step.
  c.feedback = feedback == 0 ? 0.0 : static_cast<double>(1 << feedback) / 64.0;
  // The stages are those of the last rebase, so a release that has since run out keeps its bit set
  // until the channel is next written; silent_from covers that time.
  bool quiet = !c.keyed && c.op[0].env.stage == Stage::Off && c.op[1].env.stage == Stage::Off;
  uint32_t bit = 1u << (bank * OPL_CHANNELS + channel);
  Snapshot& s = history_.back();
  s.sounding = quiet ? (s.sounding & ~bit) : (s.sounding | bit);
  s.silent_from = silent_from(s);
}

void Opl::update_operator(int bank, int channel, int op, Operator& o, bool keyed_before, bool keyed_now) {
  Nanos now = clock_.now();
  // Carry phase and envelope up to now under the old settings, then switch.
  double phase = o.phase + o.freq * seconds(now - o.phase_time);
  // Only the fraction is kept, which stops the phase from growing and losing precision.
  o.phase = phase - std::floor(phase);
  o.phase_time = now;
  Stage stage = Stage::Off;
  double db = envelope_db(o, now, &stage);
  // The envelope restarts from its present level, so new rates act from now on and do not alter
  // what has already passed.
  o.env = Envelope{stage, now, db};

  const uint8_t* r = regs_[bank];
  int slot = slot_of(channel, op);
  o.freq = operator_frequency(bank, channel, op);
  o.wave = (r[0x01] & 0x20) ? (r[0xE0 + slot] & 3) : 0;
  o.level_db = (r[0x40 + slot] & 0x3F) * LEVEL_STEP_DB;
  o.attack_s = rate_seconds(r[0x60 + slot] >> 4, ATTACK_RATE1_S);
  o.decay_s = rate_seconds(r[0x60 + slot] & 0x0F, DECAY_RATE1_S);
  int sustain = r[0x80 + slot] >> 4;
  // The steps are 3 dB, except that 15 jumps to 93 dB.
  o.sustain_db = sustain == 15 ? 93.0 : 3.0 * sustain;
  o.release_s = rate_seconds(r[0x80 + slot] & 0x0F, DECAY_RATE1_S);
  o.sustained = (r[0x20 + slot] & 0x20) != 0;

  // Only a change of the key bit acts; a pitch change with the key held keeps phase and envelope.
  // Attack starts from the present attenuation, not from silence, so a note struck again during
  // its release does not drop out first.
  if (keyed_now && !keyed_before) {
    o.phase = 0.0;
    o.env = Envelope{Stage::Attack, now, db};
  } else if (!keyed_now && keyed_before) {
    o.env = Envelope{Stage::Release, now, db};
  }
}

double Opl::operator_frequency(int bank, int channel, int op) const {
  const uint8_t* r = regs_[bank & 1];
  // The F-number has ten bits, the top two in the B0 row. F-number 580, block 4 and multiplier 1
  // give 580 x 0.04768 x 16, about 442.5 Hz.
  int fnumber = r[0xA0 + channel] | ((r[0xB0 + channel] & 3) << 8);
  int block = (r[0xB0 + channel] >> 2) & 7;
  double multiplier = MULTIPLIER[r[0x20 + slot_of(channel, op)] & 0x0F];
  return fnumber * multiplier * OPL_STEP_HZ * static_cast<double>(1 << block);
}

// Attenuation in dB at time t, walking through the stages from the last rebase.
double Opl::envelope_db(const Operator& o, Nanos t, Stage* stage_out) {
  Stage stage = o.env.stage;
  double db = o.env.start_db;
  // The time still to be spent: each stage takes what it needs and hands the rest on. A `break`
  // from the switch means the envelope holds in this stage at `db`.
  double left = std::max(0.0, seconds(t - o.env.since));
  for (;;) {
    switch (stage) {
      case Stage::Off:
        *stage_out = Stage::Off;
        return SILENT_DB;
      case Stage::Attack: {
        if (o.attack_s < 0.0) break;
        // An instant rate makes this zero, so the test below fails and the division by attack_s is
        // never reached. From 96 dB with attack_s = 0.353, 0.1 s leaves about 68.8 dB.
        double needed = db / SILENT_DB * o.attack_s;
        if (left < needed) {
          *stage_out = stage;
          return db - left * SILENT_DB / o.attack_s;
        }
        left -= needed;
        db = 0.0;
        stage = Stage::Decay;
        continue;
      }
      case Stage::Decay: {
        // Also true when a register write has moved the sustain level above the present volume;
        // the envelope then holds where it is.
        if (db >= o.sustain_db) {
          stage = Stage::Sustain;
          continue;
        }
        if (o.decay_s < 0.0) break;
        double needed = (o.sustain_db - db) / SILENT_DB * o.decay_s;
        if (left < needed) {
          *stage_out = stage;
          return db + left * SILENT_DB / o.decay_s;
        }
        left -= needed;
        db = o.sustain_db;
        stage = Stage::Sustain;
        continue;
      }
      case Stage::Sustain:
        if (o.sustained) break;
        stage = Stage::Release;  // a percussive envelope carries on at the release rate
        continue;
      case Stage::Release: {
        if (o.release_s < 0.0) break;
        double needed = (SILENT_DB - db) / SILENT_DB * o.release_s;
        if (left < needed) {
          *stage_out = stage;
          return db + left * SILENT_DB / o.release_s;
        }
        stage = Stage::Off;
        continue;
      }
    }
    *stage_out = stage;
    return db;
  }
}

// The first instant from which the envelope stays at silence under its present settings, or NEVER.
// Walks the stages as envelope_db does to an estimate, then asks envelope_db itself there: the
// stage it reaches only moves forward with time, so silence there is silence from there on.
Nanos Opl::silent_from(const Operator& o) {
  Stage stage = o.env.stage;
  double db = o.env.start_db;
  double at = 0.0;  // seconds after o.env.since
  bool ends = false;
  while (!ends) {
    switch (stage) {
      case Stage::Off:
        ends = true;
        break;
      case Stage::Attack:
        if (o.attack_s < 0.0) {
          // An attack that never moves is silent only if it began at full attenuation.
          if (db < SILENT_DB) return NEVER;
          ends = true;
          break;
        }
        at += db / SILENT_DB * o.attack_s;
        db = 0.0;
        stage = Stage::Decay;
        break;
      case Stage::Decay:
        if (db < o.sustain_db) {
          if (o.decay_s < 0.0) return NEVER;
          at += (o.sustain_db - db) / SILENT_DB * o.decay_s;
          db = o.sustain_db;
        }
        stage = Stage::Sustain;
        break;
      case Stage::Sustain:
        if (o.sustained) return NEVER;
        stage = Stage::Release;
        break;
      case Stage::Release:
        if (o.release_s < 0.0) {
          if (db < SILENT_DB) return NEVER;
          ends = true;
          break;
        }
        at += std::max(0.0, SILENT_DB - db) / SILENT_DB * o.release_s;
        ends = true;
        break;
    }
  }
  constexpr Nanos MARGIN = NS_PER_US;  // past the estimate's rounding
  Nanos from = o.env.since + static_cast<Nanos>(std::ceil(at * 1e9)) + MARGIN;
  Stage reached = Stage::Off;
  // Answering NEVER merely gives up the shortcut: output_at then computes the samples, whereas a
  // time too early would cut off sound.
  if (envelope_db(o, from, &reached) < SILENT_DB) return NEVER;
  return from;
}

// A carrier at silence gives exactly zero whatever modulates it; added operators both must be.
Nanos Opl::silent_from(const Channel& c) {
  Nanos carrier = silent_from(c.op[1]);
  return c.additive ? std::max(carrier, silent_from(c.op[0])) : carrier;
}

Nanos Opl::silent_from(const Snapshot& s) const {
  Nanos from = s.time;
  // Channels without a sounding bit add nothing. With no bit set, the result is the snapshot's own
  // time, which means silent from the start.
  for (int i = 0; i < OPL_BANKS * OPL_CHANNELS && from != NEVER; ++i) {
    if (s.sounding & (1u << i)) from = std::max(from, silent_from(s.channel[i]));
  }
  return from;
}

double Opl::operator_output(const Operator& o, Nanos t, double modulation) {
  Stage stage = Stage::Off;
  double db = envelope_db(o, t, &stage);
  // Tests the envelope without the level, just as silent_from does, so both agree on where the
  // output becomes exactly zero.
  if (db >= SILENT_DB) return 0.0;
  // Decibels add: an envelope at 0 dB with level 8 (6 dB) gives a gain of about 0.5.
  double gain = std::pow(10.0, -(db + o.level_db) / 20.0);
  double phase = o.phase + o.freq * seconds(t - o.phase_time) + modulation;
  return gain * wave_value(o.wave, phase);
}

double Opl::channel_output(const Channel& c, Nanos t) {
  if (!c.keyed && c.op[0].env.stage == Stage::Off && c.op[1].env.stage == Stage::Off) return 0.0;
  // The unmodulated value seeds the feedback loop, which feeds each result back in as a phase
  // shift.
  double m = operator_output(c.op[0], t, 0.0);
  // Self-modulation, solved at the instant instead of from the previous sample.
  for (int i = 0; c.feedback != 0.0 && i < FEEDBACK_ITERATIONS; ++i) m = operator_output(c.op[0], t, c.feedback * m);
  if (c.additive) return m + operator_output(c.op[1], t, 0.0);
  return operator_output(c.op[1], t, MODULATION_CYCLES * m);
}

const Opl::Snapshot& Opl::snapshot_at(Nanos t) const {
  if (t >= history_.back().time) return history_.back();  // the usual case: after the latest write
  auto after = std::upper_bound(history_.begin(), history_.end(), t,
                                [](Nanos time, const Snapshot& s) { return time < s.time; });
  // The snapshot in force is the one before the first later than t. Instants older than the
  // history get its oldest snapshot.
  return after == history_.begin() ? history_.front() : *(after - 1);
}

bool Opl::silent_between(Nanos from, Nanos to) const {
  if (from >= history_.back().time) return from >= history_.back().silent_from;
  auto after = std::upper_bound(history_.begin(), history_.end(), from,
                                [](Nanos time, const Snapshot& s) { return time < s.time; });
  // An instant before the oldest snapshot counts as not silent, as its state is unknown.
  if (after == history_.begin() || from < (after - 1)->silent_from) return false;
  for (; after != history_.end() && after->time <= to; ++after) {
    // A snapshot's silent_from is never before its time, so this passes only if it is silent from
    // its first instant.
    if (after->silent_from > after->time) return false;
  }
  return true;
}

double Opl::output_at(Nanos t) {
  const Snapshot& s = snapshot_at(t);
  if (t >= s.silent_from) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < OPL_BANKS * OPL_CHANNELS; ++i) {
    if (s.sounding & (1u << i)) sum += channel_output(s.channel[i], t);
  }
  // Both banks are the two stereo halves; the mono mix is their mean.
  double mono = sum * OPL_OPERATOR_AMPLITUDE / OPL_BANKS;
  // One carrier at full level peaks at 0.125 / 2 = 0.0625, but eighteen in step would reach 1.125,
  // hence the clamp.
  return std::clamp(mono, -1.0, 1.0);
}

}  // namespace pc
