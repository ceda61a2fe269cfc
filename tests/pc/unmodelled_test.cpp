// Devices say what they do not model: one line in the trace while tracing, else one notice per
// kind; what they do model says nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace {

using pc::CardModel;

// Waits for busy bit 7 to fall before writing, as the DSP drops bytes sent while it is busy. The
// wait has no limit: a DSP that stayed busy would hang the test instead of failing it.
void dsp_write(pc::Machine& m, uint8_t value) {
  while (m.in(0x22C) & 0x80) {
  }
  m.out(0x22C, value);
}

// Takes a flat run of bytes, so one list can hold several commands with their arguments; the DSP
// itself decides where each command ends.
void dsp_command(pc::Machine& m, std::vector<uint8_t> bytes) {
  for (uint8_t b : bytes) dsp_write(m, b);
}

// The index must be written first, since the data port acts on the register chosen last.
void mixer_write(pc::Machine& m, uint8_t reg, uint8_t value) {
  m.out(0x224, reg);
  m.out(0x225, value);
}

// One row of the table: act does its port accesses on a new machine, and note is the full text
// expected, so rewording a device's message means changing its row.
struct Case {
  const char* name;
  CardModel card;
  std::function<void(pc::Machine&)> act;
  const char* note;  // nullptr: modelled, nothing noted
};

TEST(Unmodelled, EachDeviceNotesWhatItDoesNotModelAndOnlyThat) {
  const Case cases[] = {
      {"DSP identify", CardModel::Sb16, [](pc::Machine& m) { dsp_command(m, {0xE0, 0x55}); },
       "sound blaster: DSP command E0 (identify): not modelled"},
      {"unknown DSP command", CardModel::Sb16, [](pc::Machine& m) { dsp_command(m, {0x03}); },
       "sound blaster: DSP command 03 (unknown): not modelled"},
      {"SB16 output transfer", CardModel::Sb16, [](pc::Machine& m) { dsp_command(m, {0xB0, 0x10, 0xFF, 0x03}); },
       "sound blaster: DSP command B0 (SB16 transfer): output is not modelled"},
      {"SB16 rate on an SB Pro", CardModel::SbPro, [](pc::Machine& m) { dsp_command(m, {0x42, 0x4E, 0x20}); },
       "sound blaster: DSP command 42 (input rate): an SB16 command"},
      {"FM at base+8", CardModel::SbPro, [](pc::Machine& m) { m.out(0x228, 0x01); },
       "sound blaster: write of 01 to port 228 (the FM chip at base+8)"},
      {"SB16 register on an SB Pro mixer", CardModel::SbPro, [](pc::Machine& m) { mixer_write(m, 0x3A, 0xF8); },
       "mixer: write of register 3A, which this mixer does not have"},
      {"Pro output register on an SB16", CardModel::Sb16, [](pc::Machine& m) { mixer_write(m, 0x0E, 0x02); },
       "mixer: write of register 0E, which this mixer does not have"},
      {"interrupt controller initialisation", CardModel::Sb16, [](pc::Machine& m) { m.out(0x20, 0x11); },
       "interrupt controller: command 11 to port 20"},
      {"timer mode", CardModel::Sb16, [](pc::Machine& m) { m.out(0x43, 0x36); },
       "timer: command 36 (a new mode for channel 0)"},
      {"timer count", CardModel::Sb16, [](pc::Machine& m) { m.out(0x40, 0x00); },
       "timer: write of 00 to port 40 (a count)"},
      {"timer channel 2", CardModel::Sb16, [](pc::Machine& m) { m.out(0x43, 0x80); },
       "timer: command 80 (channel 1 or 2)"},
      {"DMA software request", CardModel::Sb16, [](pc::Machine& m) { m.out(0x09, 0x05); },
       "DMA controller: software request 05"},
      {"FM rhythm mode", CardModel::Sb16,
       [](pc::Machine& m) {
         // The first write selects the FM register and the second sets bit 5 (0x20), which turns
         // on rhythm mode. The note comes from the value, not from the register being used at all.
         m.out(0x388, 0xBD);
         m.out(0x389, 0x20);
       },
       "FM: rhythm mode (register BD = 20)"},
      {"VGA CRT controller", CardModel::Sb16, [](pc::Machine& m) { m.out(0x3D4, 0x11); },
       "VGA: write of 11 to port 3D4"},
      {"VGA graphics controller beyond its registers", CardModel::Sb16,
       [](pc::Machine& m) {
         // The graphics controller's registers end at 8, so index 0x0C is outside them.
         m.out(0x3CE, 0x0C);
         m.out(0x3CF, 0x00);
       },
       "VGA: graphics controller register 0C"},
      {"what the program does", CardModel::Sb16,
       [](pc::Machine& m) {
         // Splits into D3, 40 A5, E1, 41 4E 20 and D1; 0x4E20 is 20000 Hz. The version reply to E1
         // is left unread, and the commands after it still have to be taken.
         dsp_command(m, {0xD3, 0x40, 0xA5, 0xE1, 0x41, 0x4E, 0x20, 0xD1});
         mixer_write(m, 0x0C, 0x21);
         mixer_write(m, 0x3A, 0xF8);
         m.out(0x20, 0x20);
         // A latch command for channel 0 is modelled, in contrast to the mode command 0x36 to the
         // same port above.
         m.out(0x43, 0x00);
         m.out(0x0B, 0x45);
         m.out(0x3CE, 0x08);
         m.out(0x3CF, 0xFF);
         m.out(0x3C4, 0x02);
         m.out(0x3C5, 0x0F);
         // The same FM register as in the rhythm row, but 0xC0 has bit 5 clear, so nothing is
         // noted.
         m.out(0x388, 0xBD);
         m.out(0x389, 0xC0);
       },
       nullptr},
      {"what the program does on an SB Pro", CardModel::SbPro,
       [](pc::Machine& m) {
         // Splits into D1, 40 A5, 48 FF 03, 2C and DA. The block length is 0x03FF + 1 = 1024
         // samples, and the exit command follows while the input is still in its first block.
         dsp_command(m, {0xD1, 0x40, 0xA5, 0x48, 0xFF, 0x03, 0x2C, 0xDA});
         mixer_write(m, 0x0C, 0x21);
         mixer_write(m, 0x0A, 0x07);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.card.model = c.card;
    // A new machine for each row keeps earlier notes and selected registers from affecting the
    // next.
    pc::Machine m(config);
    // Must come before act, because the notes compared below are the ones made while tracing.
    m.bus.set_tracing(true);
    c.act(m);
    std::vector<std::string> want;
    // With a null note the expected list stays empty. Comparing whole lists also catches a second,
    // unwanted note next to the right one.
    if (c.note) want.push_back(c.note);
    EXPECT_EQ(m.bus.notes(), want) << c.name;
  }
}

TEST(Unmodelled, WithoutTracingEachKindIsNoticedOnceAndATraceSinkGetsTheTime) {
  pc::Machine m;
  std::vector<std::string> notices;
  m.bus.set_notice_sink([&](const std::string& what) { notices.push_back(what); });
  m.out(0x20, 0x11);
  // Repeats the write above; the expected list has two entries for three writes, because the
  // repeat is of a kind already noticed.
  m.out(0x20, 0x11);
  m.out(0x09, 0x05);
  EXPECT_EQ(notices, (std::vector<std::string>{"interrupt controller: command 11 to port 20",
                                                "DMA controller: software request 05"}));

  std::vector<pc::Nanos> times;
  // The sink throws the port accesses away; installing it is what counts, since from then on notes
  // go to the note sink, repeats included, and the notices stay at two.
  m.bus.set_trace_sink([](const pc::PortAccess&) {});
  m.bus.set_note_sink([&](pc::Nanos time, const std::string&) { times.push_back(time); });
  m.out(0x20, 0x11);
  m.out(0x20, 0x11);
  EXPECT_EQ(times.size(), 2u) << "a trace holds every one";
  EXPECT_EQ(notices.size(), 2u);
  // The stamps differ because a port access takes virtual time.
  EXPECT_LT(times[0], times[1]);
}

}  // namespace
