/*
 * Holds the one installed driver; resetting sets its operations to null.
 */
#include "src/core/capture_driver.h"

CaptureDriver capture_driver;

void reset_capture_driver() { capture_driver = CaptureDriver{}; }
