#pragma once
// Reads the synthesizer's register writes back from a port trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"
#include "src/capture/blaster.h"
#include "tests/support/program_state.h"

namespace tonegen_test {

struct RegWrite {
  uint8_t reg;
  uint8_t value;
  pc::Nanos time;  // of the data write on the first bank
  bool operator==(const RegWrite& o) const { return reg == o.reg && value == o.value; }
};

inline std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
  return os << std::hex << "{0x" << int(w.reg) << ", 0x" << int(w.value) << "}" << std::dec;
}

// Register writes per bank, in order.
inline std::vector<RegWrite> bank_writes(const std::vector<pc::PortAccess>& trace, uint16_t base, int bank) {
  std::vector<RegWrite> out;
  uint16_t index_port = static_cast<uint16_t>(base + 2 * bank);
  uint8_t reg = 0;
  for (const auto& a : trace) {
    if (!a.write) continue;
    if (a.port == index_port) reg = a.value;
    if (a.port == index_port + 1) out.push_back({reg, a.value, a.time});
  }
  return out;
}

// The writes of the first bank, after checking that the second bank got the same ones.
inline std::vector<RegWrite> fm_writes(const pc::Machine& m) {
  auto base = static_cast<uint16_t>(sb_base);
  auto first = bank_writes(m.bus.trace(), base, 0);
  EXPECT_EQ(first, bank_writes(m.bus.trace(), base, 1)) << "both banks are written alike";
  return first;
}

// A machine the program's port calls reach, with the bus traced.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_attach(&m);
    test_support::reset_program_state();
    m.bus.set_tracing(true);
  }
  void TearDown() override { dos_attach(nullptr); }

  std::vector<RegWrite> writes() { return fm_writes(m); }

  pc::Machine m;
};

}  // namespace tonegen_test
