#pragma once
// The Sound Blaster DSP's command bytes, as a program writes them to the write port.
#include <cstdint>

namespace pc {

enum DspCommandCode : uint8_t {
  DSP_DIRECT_OUTPUT = 0x10,
  DSP_OUTPUT_8 = 0x14,
  DSP_OUTPUT_ADPCM2 = 0x16,
  DSP_OUTPUT_ADPCM2_REFERENCE = 0x17,
  DSP_INPUT_8 = 0x24,
  DSP_AUTO_INPUT_8 = 0x2C,
  DSP_MIDI_OUTPUT = 0x38,
  DSP_TIME_CONSTANT = 0x40,
  DSP_OUTPUT_RATE = 0x41,
  DSP_INPUT_RATE = 0x42,
  DSP_BLOCK_SIZE = 0x48,
  DSP_OUTPUT_ADPCM4 = 0x74,
  DSP_OUTPUT_ADPCM4_REFERENCE = 0x75,
  DSP_OUTPUT_ADPCM3 = 0x76,
  DSP_OUTPUT_ADPCM3_REFERENCE = 0x77,
  DSP_SILENCE = 0x80,
  DSP_PAUSE_8 = 0xD0,
  DSP_SPEAKER_ON = 0xD1,
  DSP_SPEAKER_OFF = 0xD3,
  DSP_CONTINUE_8 = 0xD4,
  DSP_PAUSE_16 = 0xD5,
  DSP_CONTINUE_16 = 0xD6,
  DSP_EXIT_AUTO_16 = 0xD9,
  DSP_EXIT_AUTO_8 = 0xDA,
  DSP_IDENTIFY = 0xE0,
  DSP_VERSION = 0xE1,
  DSP_WRITE_TEST = 0xE4,
};
// The SB16's transfer commands: bit 3 input, bit 2 auto-initialised, then mode and length.
constexpr uint8_t DSP_TRANSFER_16 = 0xB0;
constexpr uint8_t DSP_TRANSFER_8 = 0xC0;
constexpr uint8_t DSP_TRANSFER_END = 0xCF;
constexpr uint8_t TRANSFER_INPUT = 0x08;
constexpr uint8_t TRANSFER_AUTO = 0x04;
constexpr uint8_t TRANSFER_FIFO = 0x02;  // taken, and of no effect in the model
constexpr uint8_t MODE_SIGNED = 0x10;

}  // namespace pc
