/*
 * Checks how mixer register writes turn into the gains the card applies to its inputs and to the
 * FM synthesizer. Most tests are tables: each row gets a mixer of its own, so nothing written for
 * one row reaches the next. A gain query combines the source selection or input switches with the
 * level registers, and the tests therefore set both before asking. Register numbers and level
 * steps differ between the models, which is why rows name theirs.
 */
#include "platform/pc/sb_mixer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pc {
namespace {

// A gain of 0 gives minus infinity, so muted inputs are compared as a plain gain of 0 and not in
// dB.
double db(double gain) { return 20.0 * std::log10(gain); }

CardConfig card(CardModel model) {
  CardConfig c;
  c.model = model;
  return c;
}

TEST(SbMixerTest, PowerOnRegisters) {
  struct Case {
    CardModel model;
    uint8_t reg;
    uint8_t value;
  };
  const Case cases[] = {
      {CardModel::Sb20, 0x22, 0xFF}, {CardModel::Sb20, 0x0A, 0xFF},  // no mixer at all
      {CardModel::SbPro, 0x0A, 0x07}, {CardModel::SbPro, 0x0C, 0x21}, {CardModel::SbPro, 0x22, 0xFF},
      {CardModel::SbPro, 0x26, 0xFF}, {CardModel::SbPro, 0x28, 0xFF}, {CardModel::SbPro, 0x2E, 0xFF},
      {CardModel::Sb16, 0x30, 0xFF}, {CardModel::Sb16, 0x31, 0xFF}, {CardModel::Sb16, 0x34, 0xFF},
      {CardModel::Sb16, 0x35, 0xFF}, {CardModel::Sb16, 0x36, 0xFF}, {CardModel::Sb16, 0x37, 0xFF},
      {CardModel::Sb16, 0x38, 0xFF}, {CardModel::Sb16, 0x39, 0xFF}, {CardModel::Sb16, 0x3A, 0xFF},
      {CardModel::Sb16, 0x3D, 0x15}, {CardModel::Sb16, 0x3E, 0x0B}, {CardModel::Sb16, 0x3F, 0x00},
      {CardModel::Sb16, 0x0A, 0x07}, {CardModel::Sb16, 0x22, 0xFF}, {CardModel::Sb16, 0x26, 0xFF},
      {CardModel::Sb16, 0x28, 0xFF}, {CardModel::Sb16, 0x2E, 0xFF},
      {CardModel::Sb16, 0x80, 0x02}, {CardModel::Sb16, 0x81, 0x22},  // IRQ 5, DMA 1 and 5
  };
  for (const auto& c : cases) {
    SbMixer mixer(card(c.model));
    EXPECT_EQ(mixer.read(c.reg), c.value) << "model " << static_cast<int>(c.model) << " register 0x" << std::hex
                                          << int{c.reg};
  }
}

TEST(SbMixerTest, PowerOnGainsRecordAtFullScale) {
  struct Case {
    CardModel model;
    double mic, line, cd, fm_record;
  };
  const Case cases[] = {
      {CardModel::Sb20, 1, 1, 0, 0},
      {CardModel::SbPro, 1, 0, 0, 0},  // the microphone jack is the recording source
      {CardModel::Sb16, 1, 1, 1, 0},   // mic, CD and line mixed; FM not
  };
  for (const auto& c : cases) {
    SbMixer mixer(card(c.model));
    EXPECT_DOUBLE_EQ(mixer.record_gain(Jack::Mic), c.mic);
    EXPECT_DOUBLE_EQ(mixer.record_gain(Jack::Line), c.line);
    EXPECT_DOUBLE_EQ(mixer.record_gain(Jack::Cd), c.cd);
    EXPECT_DOUBLE_EQ(mixer.fm_record_gain(), c.fm_record);
    EXPECT_DOUBLE_EQ(mixer.fm_output_gain(), 1.0);
  }
}

TEST(SbMixerTest, LevelsAttenuateTheirInput) {
  struct Case {
    CardModel model;
    uint8_t source_reg, source_value;  // recording source / input switches
    uint8_t reg, value;
    Jack jack;
    double expect_db;  // -inf: muted
  };
  const double muted = -INFINITY;
  // SbPro line and CD levels use the left nibble at 2 dB a step: 0x88 gives (15 - 8) * 2 = 14 dB
  // down. Its microphone has three bits at 4 dB a step: 4 gives (7 - 4) * 4 = 12 dB down. SB16
  // levels sit in the top five bits at 2 dB a step: 128 >> 3 is 16, and (31 - 16) * 2 = 30 dB
  // down. Step 0 mutes in each layout, so 2 in an SB16 level register is silence: 2 >> 3 is 0.
  const Case cases[] = {
      {CardModel::SbPro, 0x0C, 0x27, 0x2E, 0x88, Jack::Line, -14.0},
      {CardModel::SbPro, 0x0C, 0x27, 0x2E, 0xFF, Jack::Line, 0.0},
      {CardModel::SbPro, 0x0C, 0x27, 0x2E, 0x1F, Jack::Line, -28.0},  // the left nibble counts
      {CardModel::SbPro, 0x0C, 0x27, 0x2E, 0x0F, Jack::Line, muted},
      {CardModel::SbPro, 0x0C, 0x23, 0x28, 0xEE, Jack::Cd, -2.0},
      {CardModel::SbPro, 0x0C, 0x21, 0x0A, 0x04, Jack::Mic, -12.0},
      {CardModel::SbPro, 0x0C, 0x21, 0x0A, 0x00, Jack::Mic, muted},
      {CardModel::Sb16, 0x3D, 0x7F, 0x38, 128, Jack::Line, -30.0},
      {CardModel::Sb16, 0x3D, 0x7F, 0x38, 0xF8, Jack::Line, 0.0},
      {CardModel::Sb16, 0x3D, 0x7F, 0x36, 2, Jack::Cd, muted},
      {CardModel::Sb16, 0x3D, 0x7F, 0x3A, 0x08, Jack::Mic, -60.0},
      {CardModel::Sb16, 0x3D, 0x7E, 0x3A, 0xFF, Jack::Mic, muted},  // switched off
      {CardModel::Sb16, 0x3D, 0x10, 0x38, 0xFF, Jack::Line, 0.0},   // one side of the pair suffices
      {CardModel::Sb16, 0x3F, 0x40, 0x3A, 0xFF, Jack::Mic, 20 * std::log10(2.0)},  // input gain x2
  };
  for (const auto& c : cases) {
    SbMixer mixer(card(c.model));
    // An input that is not selected has gain 0 whatever its level, so without this write the level
    // under test could not show.
    mixer.write(c.source_reg, c.source_value);
    mixer.write(c.reg, c.value);
    double gain = mixer.record_gain(c.jack);
    if (c.expect_db == muted) {
      EXPECT_EQ(gain, 0.0) << "register 0x" << std::hex << int{c.reg} << " = 0x" << int{c.value};
    } else {
      EXPECT_NEAR(db(gain), c.expect_db, 1e-9) << "register 0x" << std::hex << int{c.reg} << " = 0x" << int{c.value};
    }
  }
}

TEST(SbMixerTest, ProRecordsOnlyTheSelectedSource) {
  struct Case {
    uint8_t select;
    Jack recorded;
  };
  // Bits 1 and 2 make the choice: 0 and 2 are the microphone, 1 the CD, 3 the line. 0x25 has the
  // value 2 there, so it records the microphone just as 0x21 does.
  const Case cases[] = {{0x21, Jack::Mic}, {0x23, Jack::Cd}, {0x25, Jack::Mic}, {0x27, Jack::Line}, {0x00, Jack::Mic}};
  for (const auto& c : cases) {
    SbMixer mixer(card(CardModel::SbPro));
    mixer.write(0x0C, c.select);
    for (Jack jack : {Jack::Mic, Jack::Line, Jack::Cd}) {
      EXPECT_DOUBLE_EQ(mixer.record_gain(jack), jack == c.recorded ? 1.0 : 0.0)
          << "select 0x" << std::hex << int{c.select} << " jack " << static_cast<int>(jack);
    }
  }
}

TEST(SbMixerTest, Sb16ReportsItsConfiguredResources) {
  struct Case {
    int irq, dma8, dma16;
    uint8_t irq_bits, dma_bits;
  };
  // Register 0x80 has one bit each for IRQ 2, 5, 7 and 10, from bit 0 up. In 0x81 the bit number
  // is the channel number: DMA 3 and 6 give 0x08 | 0x40 = 0x48. A resource with no bit reads back
  // as 0.
  const Case cases[] = {
      {2, 0, 5, 0x01, 0x21}, {5, 1, 5, 0x02, 0x22}, {7, 3, 6, 0x04, 0x48},
      {10, 1, 7, 0x08, 0x82}, {3, 2, 4, 0x00, 0x00},  // resources this card cannot have
  };
  for (const auto& c : cases) {
    CardConfig config = card(CardModel::Sb16);
    config.irq = c.irq;
    config.dma8 = c.dma8;
    config.dma16 = c.dma16;
    SbMixer mixer(config);
    EXPECT_EQ(mixer.read(0x80), c.irq_bits) << "IRQ " << c.irq;
    EXPECT_EQ(mixer.read(0x81), c.dma_bits) << "DMA " << c.dma8 << "/" << c.dma16;
    mixer.write(0x80, 0x0F);  // set by jumpers: writes change nothing
    mixer.write(0x81, 0xFF);
    EXPECT_EQ(mixer.read(0x80), c.irq_bits);
    EXPECT_EQ(mixer.read(0x81), c.dma_bits);
  }
}

TEST(SbMixerTest, Sb16AnswersTheProRegisters) {
  SbMixer mixer(card(CardModel::Sb16));
  // Each nibble of the Pro register is one side and is doubled into a whole byte: 9 becomes 0x99
  // on the left and C becomes 0xCC on the right. Reading 0x22 puts the two top nibbles together
  // again.
  mixer.write(0x22, 0x9C);
  EXPECT_EQ(mixer.read(0x30), 0x99);
  EXPECT_EQ(mixer.read(0x31), 0xCC);
  EXPECT_EQ(mixer.read(0x22), 0x9C);
  mixer.write(0x2E, 0x88);
  EXPECT_EQ(mixer.read(0x38), 0x88);
  for (uint8_t level = 0; level < 8; ++level) {
    mixer.write(0x0A, level);
    EXPECT_EQ(mixer.read(0x0A), level);
  }
  EXPECT_EQ(mixer.read(0x3A), 0xFF);
  // The three-bit Pro view is the top of the SB16 level: 0x40 >> 5 is 2.
  mixer.write(0x3A, 0x40);
  EXPECT_EQ(mixer.read(0x0A), 2);
}

TEST(SbMixerTest, FmGoesToSpeakersAndOnTheSb16ToTheRecording) {
  SbMixer sb16(card(CardModel::Sb16));
  sb16.write(0x3D, 0x7F);
  EXPECT_DOUBLE_EQ(sb16.fm_record_gain(), 1.0);
  // 0xE8 >> 3 is 29, two steps below 31, and 0xD8 >> 3 is 27, four steps below. The speakers get
  // both losses, 4 + 8 = 12 dB.
  sb16.write(0x34, 0xE8);  // FM level -4 dB: recording and speakers
  sb16.write(0x30, 0xD8);  // master -8 dB: speakers only
  EXPECT_NEAR(db(sb16.fm_record_gain()), -4.0, 1e-9);
  EXPECT_NEAR(db(sb16.fm_output_gain()), -12.0, 1e-9);
  // 0x1F clears bits 5 and 6, the FM input switches, and leaves the jacks switched in.
  sb16.write(0x3D, 0x1F);
  EXPECT_EQ(sb16.fm_record_gain(), 0.0);

  SbMixer pro(card(CardModel::SbPro));
  pro.write(0x26, 0xDD);
  // A master level of 0 mutes the output but keeps the FM level, which counts again once the
  // master is back at full.
  pro.write(0x22, 0x00);
  EXPECT_EQ(pro.fm_output_gain(), 0.0);
  pro.write(0x22, 0xFF);
  EXPECT_NEAR(db(pro.fm_output_gain()), -4.0, 1e-9);
  EXPECT_EQ(pro.fm_record_gain(), 0.0);
  pro.write(0x00, 0);  // mixer reset
  EXPECT_EQ(pro.read(0x26), 0xFF);
}

}  // namespace
}  // namespace pc
