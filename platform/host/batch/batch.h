#pragma once
// `tonescan batch`: decodes an archive of recordings on every core into one report.
#include "platform/host/session.h"

namespace batch {

// argv[0] is "batch"; each run starts `program`; returns the exit status.
int batch_main(int argc, char** argv, host::Session::Program program);

}  // namespace batch
