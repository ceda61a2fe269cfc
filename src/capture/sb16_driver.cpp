/*
 * Captures 16-bit mono samples by letting the card fill a two-half DMA region round and round,
 * while the interrupt handler copies each finished half into the sample ring. sb16_init reads the
 * card's resources, fills capture_driver and opens the card; capture_start then fixes the rate,
 * empties the ring and queues the first block. When the handler runs out of queued blocks it
 * pauses the card and clears sb16_running, and the next capture_queue starts the transfer afresh.
 * The interrupt line, DMA ports and region are shared state that sb16_open must settle before the
 * vector is hooked.
 */
#include "src/capture/sb16_driver.h"

#include <cmath>
#include <cstring>

#include "platform/dos/dos.h"
#include "src/capture/blaster.h"
#include "src/capture/mixer.h"
#include "src/capture/sb_dsp.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"
#include "src/capture/fm.h"
#include "src/core/state_registry.h"

namespace {

constexpr uint16_t DMA16_MASK_PORT = 0xD4;
constexpr uint16_t DMA16_FLIP_FLOP_PORT = 0xD8;
constexpr uint16_t DMA16_MODE_PORT = 0xD6;
// The rate command carries 16 bits.
constexpr int32_t MAX_CARD_RATE = 65535;

int16_t irq_line = 0;
int irq_vector = 0;
uint16_t irq_mask_port = 0;
uint8_t irq_mask_bit = 0;

int16_t dma_channel = 0;
uint16_t dma_address_port = 0;
uint16_t dma_count_port = 0;
uint16_t dma_page_port = 0;

// The pointer as allocated, kept for farfree; region_linear may start further in.
FarPtr sb16_dma_buffer;
uint32_t region_linear = 0;
uint8_t region_page = 0;
uint16_t region_word_address = 0;

// The half the card is filling, which is the one to copy at the next interrupt.
volatile int16_t dma_half = 0;
volatile int16_t sb16_running = 0;
// Guards saved_vector: it is put back only while this is set, so closing and then running the exit
// handler restores it once.
int16_t sb16_hooked = 0;
FarPtr saved_vector;

const StateReset registered_reset([] {
  irq_line = dma_channel = 0;
  irq_vector = 0;
  irq_mask_port = dma_address_port = dma_count_port = dma_page_port = 0;
  irq_mask_bit = region_page = 0;
  region_linear = 0;
  region_word_address = 0;
  sb16_dma_buffer = saved_vector = {};
  dma_half = 0;
  sb16_running = 0;
  sb16_hooked = 0;
});

void out_word(uint16_t port, uint16_t value) {
  outportb(port, static_cast<uint8_t>(value & 0xFF));
  outportb(port, static_cast<uint8_t>(value >> 8));
}

void acknowledge_both_controllers() {
  outportb(PIC1_COMMAND, END_OF_INTERRUPT);
  outportb(PIC2_COMMAND, END_OF_INTERRUPT);
}

bool sb16_dsp_reset() {
  sb16_running = 0;
  outportb(dsp_reset_port, 1);
  outportb(dsp_reset_port, 0);
  for (int attempt = 0; attempt < 101; ++attempt) {
    if (dsp_read() == DSP_READY) return true;
  }
  return false;
}

// Lines that mixer register 0x80 reports in bits 0-3.
constexpr int16_t CARD_LINES[4] = {2, 5, 7, 10};

// The card's line; the last enabled one in the list wins. 0 = none.
int16_t card_irq_line(uint8_t bits) {
  int16_t line = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (bits & (1u << bit)) line = CARD_LINES[bit];
  }
  return line;
}

bool irq_enabled_on_card(int16_t line, uint8_t bits) {
  for (int bit = 0; bit < 4; ++bit) {
    if (CARD_LINES[bit] == line) return (bits & (1u << bit)) != 0;
  }
  return false;
}

// Card's 16-bit channel from mixer register 0x81 (bits 5-7); 0 = none.
int16_t card_dma_channel(uint8_t bits) {
  int16_t channel = 0;
  for (int16_t c = 5; c <= 7; ++c) {
    if (bits & (1u << c)) channel = c;
  }
  return channel;
}

bool dma_enabled_on_card(int16_t channel, uint8_t bits) {
  return channel >= 5 && channel <= 7 && (bits & (1u << channel)) != 0;
}

bool settle_irq(int16_t requested) {
  uint8_t bits = mixer_read(0x80);
  int16_t card = card_irq_line(bits);
  if (card == 0) {
    dos_printf("Error: Soundblaster has no IRQ enabled, aborting ...\n");
    return false;
  }
  // The requested line stands if the card has it enabled, even among several; otherwise the card's
  // own choice replaces it.
  irq_line = requested;
  if (!irq_enabled_on_card(requested, bits)) {
    dos_printf("Warning: Soundblaster has IRQ%d selected, using that value instead\n", card);
    irq_line = card;
  }
  return true;
}

bool settle_dma(int16_t requested) {
  uint8_t bits = mixer_read(0x81);
  int16_t card = card_dma_channel(bits);
  if (card == 0) {
    dos_printf("Error: Soundblaster has no 16-bit DMA enabled, aborting ...\n");
    return false;
  }
  dma_channel = requested;
  if (!dma_enabled_on_card(requested, bits)) {
    dos_printf("Warning: Soundblaster has DMA%d selected, using that value instead\n", card);
    dma_channel = card;
  }
  return true;
}

void fix_interrupt_parameters() {
  if (irq_line < 8) {
    irq_vector = irq_line + PIC1_VECTORS;
    irq_mask_port = PIC1_MASK;
    irq_mask_bit = static_cast<uint8_t>(1u << irq_line);
    return;
  }
  irq_vector = irq_line + PIC2_VECTORS;
  irq_mask_port = PIC2_MASK;
  irq_mask_bit = static_cast<uint8_t>(1u << (irq_line - 8));
}

void fix_controller_parameters() {
  static const uint16_t PAGE_PORTS[3] = {0x8B, 0x89, 0x8A};
  // settle_dma leaves a channel from 5 to 7, so the index is 0 to 2. Channel 5 gets address port
  // 0xC4, count port 0xC6 and page port 0x8B.
  int index = dma_channel - 5;
  dma_address_port = static_cast<uint16_t>(0xC0 + 4 * (dma_channel - 4));
  dma_count_port = static_cast<uint16_t>(0xC2 + 4 * (dma_channel - 4));
  dma_page_port = PAGE_PORTS[index];
}

// The second controller numbers its channels 0 to 3, with bit 2 of the byte as the mask flag.
// Channel 5 is 4 + 1, so 5 itself masks it and 1 unmasks it.
uint8_t mask_byte() { return static_cast<uint8_t>(dma_channel); }
uint8_t unmask_byte() { return static_cast<uint8_t>(dma_channel - 4); }

// Splits a linear address so that the offset is below 16: 0x12345 becomes segment 0x1234, offset
// 5. That leaves the rest of the segment free for the block.
FarPtr linear_ptr(uint32_t linear) { return FarPtr{static_cast<uint16_t>(linear & 15u), static_cast<uint16_t>(linear >> 4)}; }

// Room for a region of two halves of `length` words each, placed inside one 128 KB page.
void allocate_region(uint16_t length) {
  // The region takes 4 * length bytes and twice that is allocated, so it still fits after being
  // moved up by its own size. With length 4096 and a start of 0x1E000, word 0xF000 plus 0x2000
  // words passes the page end, so the start moves by 0x4000 to 0x22000.
  const uint32_t region_words = 2u * length;
  sb16_dma_buffer = farmalloc(8u * length);
  if (sb16_dma_buffer.is_null()) {
    dos_printf("Unable to allocate DMA buffer.\n");
    dos_exit(1);
  }
  region_linear = sb16_dma_buffer.linear();
  // The controller counts words inside one 128 KB page.
  if (((region_linear >> 1) & 0xFFFF) + region_words > 65536) region_linear += 2u * region_words;
  region_page = static_cast<uint8_t>(region_linear >> 16);
  // The controller is given a word address, so bit 16 of the linear address travels here and not
  // in the page: 0x22000 gives page 2 and word address 0x1000.
  region_word_address = static_cast<uint16_t>(region_linear >> 1);
}

void set_line_mask(bool masked) {
  uint8_t mask = inportb(irq_mask_port);
  mask = masked ? static_cast<uint8_t>(mask | irq_mask_bit) : static_cast<uint8_t>(mask & ~irq_mask_bit);
  outportb(irq_mask_port, mask);
}

void sb16_hook() {
  disable();
  // The line stays masked until the new vector is in place, so no card interrupt can arrive
  // through a half-changed vector.
  set_line_mask(true);
  saved_vector = getvect(irq_vector);
  setvect(irq_vector, sb16_isr);
  set_line_mask(false);
  enable();
  sb16_hooked = 1;
}

void sb16_unhook() {
  sb16_running = 0;
  disable();
  set_line_mask(true);
  setvect(irq_vector, saved_vector);
  enable();
  sb16_hooked = 0;
}

void sb16_exit_handler() {
  sb16_running = 0;
  acknowledge_both_controllers();
  dsp_write(DSP_PAUSE_16);
  outportb(DMA16_MASK_PORT, mask_byte());
  if (sb16_hooked) sb16_unhook();
  sb16_dsp_reset();
}

// Returns 0 at the first failed check, before any memory is taken or vector changed. The line and
// channel must be settled before their ports are worked out, and the region must exist before the
// handler is hooked.
int sb16_open(uint16_t base, int16_t irq, int16_t dma, uint16_t length) {
  dsp_set_ports(base);
  sb16_running = 0;
  if (!sb16_dsp_reset()) return 0;
  dsp_write(DSP_VERSION);
  uint8_t major = dsp_read();
  // The minor version has to be read as well, or it would be left waiting as the next reply.
  dsp_read();
  if (major < 4) return 0;
  if (!settle_irq(irq)) return 0;
  if (!settle_dma(dma)) return 0;
  mixer_write(0x3D, 0x7F);
  fix_interrupt_parameters();
  fix_controller_parameters();
  allocate_region(length);
  sb16_hook();
  dos_atexit(sb16_exit_handler);
  return 1;
}

void sb16_begin(uint16_t rate, uint16_t length) {
  sb16_running = 1;
  dma_half = 0;
  outportb(DMA16_MASK_PORT, mask_byte());
  outportb(DMA16_FLIP_FLOP_PORT, 0);
  // For channel 5 this is 0x55: single transfers, automatic restart, card to memory, controller
  // channel 1. The channel's own bit 2 supplies the transfer direction.
  outportb(DMA16_MODE_PORT, static_cast<uint8_t>(0x50 + dma_channel));
  out_word(dma_address_port, region_word_address);
  // The DMA count spans both halves while the card's block length, sent below, spans one, so an
  // interrupt comes at each half. With length 1024 the two values are 2047 and 1023.
  out_word(dma_count_port, static_cast<uint16_t>(2 * length - 1));
  outportb(dma_page_port, region_page);
  // The channel is opened before the card gets its start command, so it is ready for the first
  // sample.
  outportb(DMA16_MASK_PORT, unmask_byte());
  dsp_write(DSP_INPUT_RATE);
  // The rate goes high byte first, unlike the block length, which goes low byte first.
  dsp_write(static_cast<uint8_t>(rate >> 8));
  dsp_write(static_cast<uint8_t>(rate & 0xFF));
  dsp_write(DSP_AUTO_INPUT_16);
  dsp_write(DSP_MODE_SIGNED_MONO);
  dsp_write(static_cast<uint8_t>((length - 1) & 0xFF));
  dsp_write(static_cast<uint8_t>((length - 1) >> 8));
}

int32_t whole_microsecond_rate(double divisor) { return static_cast<int32_t>(std::floor(1000000.0 / divisor + 0.5)); }

// The rate is kept to whole microseconds per sample and to what the rate command can carry,
// and stored back so the rest of the program works with the rate the card really uses.
void fix_sample_rate() {
  // 44100 gives 22.68, rounded to 23, so 43478 is stored. A divisor of 15 would mean 66667, too
  // much for the command, and is raised to 16, giving 62500.
  double d = std::floor(1000000.0 / static_cast<double>(settings.sample_rate) + 0.5);
  if (d < 1) d = 1;
  while (whole_microsecond_rate(d) > MAX_CARD_RATE) d += 1;
  settings.sample_rate = whole_microsecond_rate(d);
}

// The block pointer is not needed, since the DMA writes to its own region and the handler finds
// the ring block by index. While capture is running, queueing just moves the point at which the
// handler would pause.
void capture_queue(FarPtr) {
  advance_ring_index(ring.queue_index);
  if (sb16_running == 0) {
    sb16_begin(static_cast<uint16_t>(settings.sample_rate), static_cast<uint16_t>(settings.fft_length));
  }
}

void capture_start() {
  fix_sample_rate();
  empty_ring();
  capture_queue(ring.buffer[ring.queue_index]);
}

// The vector and the region are kept, so capture_start can begin again without reopening the card.
void capture_stop() {
  acknowledge_both_controllers();
  dsp_write(DSP_EXIT_AUTO_16);
  outportb(DMA16_MASK_PORT, mask_byte());
  sb16_running = 0;
  sb16_dsp_reset();
}

void sb16_close() {
  sb16_running = 0;
  sb16_dsp_reset();
  // The handler must be gone before the region it copies from is freed. Clearing the pointer
  // afterwards keeps a second call from freeing it again.
  if (sb16_hooked) sb16_unhook();
  if (!sb16_dma_buffer.is_null()) farfree(sb16_dma_buffer);
  sb16_dma_buffer = FarPtr{};
}

void capture_shutdown() {
  sb16_close();
  fm_reset();
}

}  // namespace

void sb16_isr() {
  uint32_t bytes = static_cast<uint32_t>(settings.fft_length) * 2u;
  // The half's place follows from the current FFT length, which must not exceed the length the
  // region was allocated for and must not change while capture is running.
  const uint8_t* half = far_bytes(linear_ptr(region_linear + static_cast<uint32_t>(dma_half) * bytes), bytes);
  std::memcpy(far_bytes(ring.buffer[ring.fill_index], bytes), half, bytes);
  ring.ready[ring.fill_index] = 1;
  advance_ring_index(ring.fill_index);
  dma_half = static_cast<int16_t>(1 - dma_half);
  // The next ring block has not been queued, so the card is paused before it could overwrite data
  // still in use. sb16_begin later restarts from the first half.
  if (ring.fill_index == ring.queue_index) {
    dsp_write(DSP_PAUSE_16);
    outportb(DMA16_MASK_PORT, mask_byte());
    sb16_running = 0;
  }
  // Reading this port clears the card's 16-bit interrupt request; it comes before the controllers
  // are told, so the line is free to signal again.
  inportb(dsp_ack16_port);
  acknowledge_both_controllers();
}

void sb16_init(char** envp) {
  parse_blaster(envp, 'H');
  capture_driver.capture_start = capture_start;
  capture_driver.capture_stop = capture_stop;
  capture_driver.capture_shutdown = capture_shutdown;
  capture_driver.capture_queue = capture_queue;
  capture_driver.mixer_set = sb16_mixer_set;
  capture_driver.sample_bits = 16;
  capture_driver.has_mixer = 1;
  // The region is sized for the longest FFT, so a later change of length needs no new allocation.
  if (!sb16_open(static_cast<uint16_t>(sb_base), sb_irq, sb_dma, MAX_FFT_LENGTH)) {
    close_graphics();
    dos_printf("Unable to initialize the Soundblaster16 card, aborting...\n");
    dos_exit(1);
  }
  sb16_mixer_read_levels();
  mixer_set_master(15);
  mixer_set_fm(15);
}
