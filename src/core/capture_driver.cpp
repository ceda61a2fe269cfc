#include "src/core/capture_driver.h"
#include "src/core/state_registry.h"

CaptureDriver capture_driver;

void reset_capture_driver() { capture_driver = CaptureDriver{}; }

namespace {
const StateReset registered_reset(reset_capture_driver);
}  // namespace
