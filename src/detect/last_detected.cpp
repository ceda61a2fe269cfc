/*
 * Keeps the detectors' shared index and hands its reset to the state registry.
 */
#include "src/detect/last_detected.h"
#include "src/core/state_registry.h"

int16_t last_detected = -1;

void reset_last_detected() { last_detected = -1; }

namespace {
const StateReset registered_reset(reset_last_detected);
}  // namespace
