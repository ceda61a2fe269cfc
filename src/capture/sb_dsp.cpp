#include "src/capture/sb_dsp.h"

#include "platform/bgi/graphics.h"
#include "platform/dos/dos.h"
#include "src/core/state_registry.h"

uint16_t dsp_reset_port = 0;
uint16_t dsp_read_port = 0;
uint16_t dsp_write_port = 0;
uint16_t dsp_status_port = 0;
uint16_t dsp_ack16_port = 0;

namespace {
const StateReset registered_reset([] { dsp_reset_port = dsp_read_port = dsp_write_port = dsp_status_port = dsp_ack16_port = 0; });
}  // namespace

void dsp_set_ports(uint16_t base) {
  dsp_reset_port = static_cast<uint16_t>(base + 6);
  dsp_read_port = static_cast<uint16_t>(base + 0xA);
  dsp_write_port = static_cast<uint16_t>(base + 0xC);
  dsp_status_port = static_cast<uint16_t>(base + 0xE);
  dsp_ack16_port = static_cast<uint16_t>(base + 0xF);
}

// The caller's budget goes down by one with each poll, so several waits can share one limit; at
// zero the port is not read at all.
bool dsp_wait_bit7(uint16_t port, bool wanted, long& budget) {
  while (budget > 0) {
    --budget;
    if (((inportb(port) & 0x80) != 0) == wanted) return true;
  }
  return false;
}

void dsp_write(uint8_t value) {
  while (inportb(dsp_write_port) & 0x80) {
  }
  outportb(dsp_write_port, value);
}

uint8_t dsp_read() {
  long budget = DSP_READ_POLLS;
  dsp_wait_bit7(dsp_status_port, true, budget);
  return inportb(dsp_read_port);
}

void close_graphics() {
  if (graph_is_open()) closegraph();
}
