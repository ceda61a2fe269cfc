#include "src/core/state_registry.h"

#include <vector>

namespace {

// Made on first use: registrations run while the program's statics are made, in no set order.
std::vector<ResetFunction>& registered() {
  static std::vector<ResetFunction> resets;
  return resets;
}

}  // namespace

StateReset::StateReset(ResetFunction reset) { registered().push_back(reset); }

void reset_all_state() {
  for (ResetFunction reset : registered()) reset();
}
