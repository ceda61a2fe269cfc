/*
 * Captures 8-bit samples one block at a time, with the DMA writing straight into the sample ring's
 * buffers. sb8_init checks the resources, resets the card and hooks the interrupt; capture_start
 * sets the rate and queues the first block. Each capture_queue arms one transfer, and sb8_isr
 * marks the filled block ready without starting another, so capture goes on only as long as blocks
 * are queued. The code relies on sb_irq and sb_dma staying unchanged between hooking and shutdown.
 */
#include "src/capture/sb8_driver.h"

#include <cmath>

#include "platform/dos/dos.h"
#include "src/capture/blaster.h"
#include "src/capture/dma.h"
#include "src/capture/mixer.h"
#include "src/capture/sb_dsp.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/capture/fm.h"
#include "src/core/state_registry.h"

namespace {

constexpr long VERSION_POLLS = 1000000;

FarPtr saved_vector;
const StateReset registered_reset([] { saved_vector = {}; });

int vector_number() { return sb_irq + PIC1_VECTORS; }
uint8_t irq_bit() { return static_cast<uint8_t>(1u << sb_irq); }

void capture_shutdown();

// A DMA fault once the card is hooked: the card and its interrupt are let go of before exit.
[[noreturn]] void abort_capture() {
  // The text is printed first because capture_shutdown calls dma_mask, which overwrites dma_error.
  dos_printf("%s\n", DmaErrorText[dma_error]);
  capture_shutdown();
  dos_exit(1);
}

uint8_t dsp_major_version() {
  long budget = VERSION_POLLS;
  dsp_wait_bit7(dsp_write_port, false, budget);
  outportb(dsp_write_port, DSP_VERSION);
  budget = VERSION_POLLS;
  dsp_wait_bit7(dsp_status_port, true, budget);
  uint8_t major = inportb(dsp_read_port);
  // The minor version is fetched and dropped so that it is not taken for a later reply.
  dsp_wait_bit7(dsp_status_port, true, budget);
  inportb(dsp_read_port);
  return major;
}

// The card's divisor must be whole microseconds; the rate really used is stored back.
uint8_t fix_sample_rate() {
  // 11025 gives 90.7, rounded to 91, so 10989 is stored and 256 - 91 = 165 is returned. The
  // divisor must not exceed 256 to fit the byte, which means rates from about 3900 up.
  double d = std::floor(1000000.0 / static_cast<double>(settings.sample_rate) + 0.5);
  if (d < 1) d = 1;
  settings.sample_rate = static_cast<int32_t>(std::floor(1000000.0 / d + 0.5));
  return static_cast<uint8_t>(256 - static_cast<int>(d));
}

void capture_queue(FarPtr block) {
  // Both the DMA controller and the card take the count less one: 1024 samples, one byte each, are
  // sent as 1023. The DMA is armed first so that it is ready when the card starts.
  uint16_t length = static_cast<uint16_t>(settings.fft_length - 1);
  if (dma_setup(static_cast<uint16_t>(sb_dma), block.off, block.seg, length, 0) != 0) {
    close_graphics();
    dos_printf("Error in dma_setup(): %d\n", dma_error);
    abort_capture();
  }
  dsp_start_input(length);
}

void capture_start() {
  dsp_set_time_constant(fix_sample_rate());
  if (dma_mask(static_cast<uint16_t>(sb_dma)) != 0) {
    close_graphics();
    dos_printf("Error resetting SB DMA channel.\n");
    abort_capture();
  }
  empty_ring();
  capture_queue(ring.buffer[ring.queue_index]);
  // This capture_queue does not move the queue index, so its caller has to do it after queueing.
  advance_ring_index(ring.queue_index);
}

void capture_stop() {
  // Interrupts stay off so the handler cannot mark a block ready while the transfer is being cut
  // short. The vector stays hooked for the next start.
  disable();
  dma_mask(static_cast<uint16_t>(sb_dma));
  dsp_reset();
  enable();
}

void capture_shutdown() {
  disable();
  dma_mask(static_cast<uint16_t>(sb_dma));
  dsp_reset();
  fm_reset();
  // The old vector returns only after the card has been reset, and the line is then masked, all
  // before interrupts are allowed again.
  setvect(vector_number(), saved_vector);
  outportb(PIC1_MASK, static_cast<uint8_t>(inportb(PIC1_MASK) | irq_bit()));
  enable();
}

// dma_setup handles channels 0 to 3, and irq_bit needs a line below 8, as only the first interrupt
// controller is programmed here.
void check_resources() {
  if (sb_dma < 0 || sb_dma > 3) {
    dos_printf("Only SB DMA channels up to 3 are supported.\n");
    dos_exit(1);
  }
  if (sb_irq < 1 || sb_irq > 7) {
    dos_printf("Only SB IRQs up to 7 are supported.\n");
    dos_exit(1);
  }
}

void init_mixer() {
  capture_driver.has_mixer = 1;
  capture_driver.mixer_set = sbpro_mixer_set;
  sbpro_mixer_read_levels();
  mixer_set_master(15);
  mixer_set_fm(15);
}

void hook_interrupt() {
  disable();
  saved_vector = getvect(vector_number());
  setvect(vector_number(), sb8_isr);
  // Unmasked last, once the new handler is in place.
  outportb(PIC1_MASK, static_cast<uint8_t>(inportb(PIC1_MASK) & ~irq_bit()));
  enable();
}

}  // namespace

void dsp_set_time_constant(uint8_t value) {
  dsp_write(DSP_TIME_CONSTANT);
  dsp_write(value);
}

void dsp_start_input(uint16_t length) {
  dsp_write(DSP_INPUT_8);
  dsp_write(static_cast<uint8_t>(length & 0xFF));
  dsp_write(static_cast<uint8_t>(length >> 8));
}

int dsp_reset() {
  outportb(dsp_reset_port, 1);
  // The card needs the reset line held for a few microseconds.
  volatile int hold = 0;
  while (hold < 20000) hold = hold + 1;
  outportb(dsp_reset_port, 0);
  for (int poll = 0; poll < 200; ++poll) {
    // Bit 7 says a byte is waiting; the data port is read only then, and up to 200 polls are
    // allowed for the ready byte.
    if ((inportb(dsp_status_port) & 0x80) && inportb(dsp_read_port) == DSP_READY) {
      dsp_set_time_constant(POWER_ON_TIME_CONSTANT);
      return 1;
    }
  }
  return 0;
}

// No copying is needed, as the samples are already in the ring block. Reading the status port
// clears the card's request before the controller is told the interrupt is over.
void sb8_isr() {
  ring.ready[ring.fill_index] = 1;
  advance_ring_index(ring.fill_index);
  inportb(dsp_status_port);
  outportb(PIC1_COMMAND, END_OF_INTERRUPT);
}

void sb8_init(char** envp) {
  parse_blaster(envp, 'D');
  check_resources();
  capture_driver.capture_start = capture_start;
  capture_driver.capture_stop = capture_stop;
  capture_driver.capture_shutdown = capture_shutdown;
  capture_driver.capture_queue = capture_queue;
  capture_driver.sample_bits = 8;
  capture_driver.has_mixer = 0;
  dsp_set_ports(static_cast<uint16_t>(sb_base));
  if (!dsp_reset()) {
    close_graphics();
    dos_printf("Soundblaster not found at 0x%04x\n", static_cast<unsigned>(static_cast<uint16_t>(sb_base)));
    dos_exit(1);
  }
  dsp_write(DSP_SPEAKER_OFF);
  // Cards below version 3 keep has_mixer at 0, and no mixer register is touched for them.
  if (dsp_major_version() > 2) init_mixer();
  hook_interrupt();
}
