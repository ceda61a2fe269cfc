#include "src/core/capture_driver.h"

CaptureDriver capture_driver;
