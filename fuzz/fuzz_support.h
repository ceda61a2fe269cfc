#pragma once
// What the fuzz targets share: a scratch directory to run in, and the program's module state
// put back to what a fresh process starts with.
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/dos/dos_host.h"
#include "src/capture/blaster.h"
#include "src/config/settings.h"
#include "src/core/sample_ring.h"

namespace fuzz_support {

// Every file the program writes lands in a directory of its own under TMPDIR (tools/fuzz.sh
// points that at a folder it removes afterwards).
inline void enter_scratch_directory() {
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tonescan-fuzz-XXXXXX";
  if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
}

// The configuration part of a fresh start: defaults, no driver, the card's initial resources.
inline void reset_configuration() {
  dos_reset();
  settings = default_settings();
  std::strcpy(ini_file_name, "tonescan.ini");
  capture_driver = CaptureDriver{};
  sb_base = 0x220;
  sb_irq = 5;
  sb_dma = 1;
}

inline void silence_console() {
  dos_set_console_sink([](std::string_view) {});
}

}  // namespace fuzz_support
