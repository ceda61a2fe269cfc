/*
 * Keeps a mask, a request and an in-service byte for each chip and derives the next interrupt from
 * them. Raising a line sets its request bit; acknowledging moves the winning line from requested
 * to in service, where it blocks itself and lower priorities until an end-of-interrupt write
 * clears it.
 */
#include "platform/pc/pic.h"

namespace pc {

namespace {
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
}  // namespace

void Pic::reset() {
  // The BIOS leaves every line but the timer, keyboard and cascade masked.
  imr_[0] = 0xB8;
  imr_[1] = 0xFF;
  irr_[0] = irr_[1] = 0;
  isr_[0] = isr_[1] = 0;
}

uint8_t Pic::read(uint16_t port) {
  // Bit 7 of the port selects the chip (0x21 the master, 0xA1 the slave) and bit 0 the mask
  // register.
  int chip = (port & 0x80) ? 1 : 0;
  if (port & 1) return imr_[chip];
  return irr_[chip];
}

void Pic::write(uint16_t port, uint8_t value) {
  int chip = (port & 0x80) ? 1 : 0;
  if (port & 1) {
    imr_[chip] = value;
    return;
  }
  if (value != NON_SPECIFIC_EOI) {
    report_unmodelled(unmodelled_, "interrupt controller: command %02X to port %02X", value, port);
    return;
  }
  // Clears the highest-priority in-service line.
  for (int line = 0; line < 8; ++line) {
    if (isr_[chip] & (1 << line)) {
      isr_[chip] = static_cast<uint8_t>(isr_[chip] & ~(1 << line));
      return;
    }
  }
}

void Pic::raise(int line) {
  if (line < 0 || line > 15) return;
  if (line < 8) {
    irr_[0] = static_cast<uint8_t>(irr_[0] | (1 << line));
    return;
  }
  irr_[1] = static_cast<uint8_t>(irr_[1] | (1 << (line - 8)));
}

// Highest-priority line (lowest number) requesting and unmasked, unless an in-service line of
// equal or higher priority blocks it; -1 when none.
int Pic::best_line(int chip) const {
  uint8_t pending = static_cast<uint8_t>(irr_[chip] & ~imr_[chip]);
  if (chip == 0 && best_line(1) >= 0 && !(imr_[0] & 0x04)) pending |= 0x04;
  for (int line = 0; line < 8; ++line) {
    if (isr_[chip] & (1 << line)) return -1;
    if (pending & (1 << line)) return line;
  }
  return -1;
}

int Pic::pending_vector() const {
  int line = best_line(0);
  if (line < 0) return -1;
  if (line != 2 || (irr_[0] & ~imr_[0] & 0x04)) return 8 + line;
  return 0x70 + best_line(1);
}

int Pic::acknowledge_request() {
  int line = best_line(0);
  if (line < 0) return -1;
  if (line == 2 && !(irr_[0] & ~imr_[0] & 0x04)) {
    int slave = best_line(1);
    irr_[1] = static_cast<uint8_t>(irr_[1] & ~(1 << slave));
    isr_[1] = static_cast<uint8_t>(isr_[1] | (1 << slave));
    // Both chips now hold a line in service, so the handler has to send an end of interrupt to
    // each.
    isr_[0] = static_cast<uint8_t>(isr_[0] | 0x04);
    return 0x70 + slave;
  }
  irr_[0] = static_cast<uint8_t>(irr_[0] & ~(1 << line));
  isr_[0] = static_cast<uint8_t>(isr_[0] | (1 << line));
  return 8 + line;
}

}  // namespace pc
