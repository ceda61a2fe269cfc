#pragma once
// What the 8-bit and 16-bit drivers share: the card's ports from its base, the DSP's write and
// read with their waits, and the interrupt controllers' ports and commands.
#include <cstdint>

constexpr uint16_t PIC1_COMMAND = 0x20;
constexpr uint16_t PIC1_MASK = 0x21;
constexpr uint16_t PIC2_COMMAND = 0xA0;
constexpr uint16_t PIC2_MASK = 0xA1;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
// Lines 0-7 raise vectors 8-15 on the first controller, lines 8-15 vectors 0x70-0x77.
constexpr int PIC1_VECTORS = 8;
constexpr int PIC2_VECTORS = 0x70 - 8;

// DSP commands the drivers send.
constexpr uint8_t DSP_TIME_CONSTANT = 0x40;
constexpr uint8_t DSP_INPUT_8 = 0x24;         // 8-bit single-cycle input
constexpr uint8_t DSP_INPUT_RATE = 0x42;      // SB16: the rate in Hz, high byte first
constexpr uint8_t DSP_AUTO_INPUT_16 = 0xBE;   // SB16: 16-bit auto-initialised input (with FIFO)
constexpr uint8_t DSP_MODE_SIGNED_MONO = 0x10;
constexpr uint8_t DSP_PAUSE_16 = 0xD5;
constexpr uint8_t DSP_SPEAKER_OFF = 0xD3;
constexpr uint8_t DSP_EXIT_AUTO_16 = 0xD9;
constexpr uint8_t DSP_VERSION = 0xE1;
constexpr uint8_t POWER_ON_TIME_CONSTANT = 0xA5;

// The DSP's answer to a reset, and how long a read waits for a byte.
constexpr uint8_t DSP_READY = 0xAA;
constexpr long DSP_READ_POLLS = 1000000;

extern uint16_t dsp_reset_port;   // base + 6
extern uint16_t dsp_read_port;    // base + 0xA
extern uint16_t dsp_write_port;   // base + 0xC; bit 7 of a read set = not ready
extern uint16_t dsp_status_port;  // base + 0xE; bit 7 set = a byte is waiting; acknowledges 8-bit
extern uint16_t dsp_ack16_port;   // base + 0xF; acknowledges the 16-bit interrupt
void dsp_set_ports(uint16_t base);

// Before a driver's fatal message: back to text mode where graphics are open, so it shows.
void close_graphics();

// Waits for bit 7 of a port to read `wanted`; false when the budget ran out.
bool dsp_wait_bit7(uint16_t port, bool wanted, long& budget);
// Waits without a time limit until the DSP takes a byte, then writes it.
void dsp_write(uint8_t value);
// Waits up to DSP_READ_POLLS for a byte, then reads the data port (also after giving up).
uint8_t dsp_read();
