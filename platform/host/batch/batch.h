#pragma once
// `tonescan batch`: decodes an archive of recordings on every core into one report.

namespace batch {

// argv[0] is "batch"; returns the exit status.
int batch_main(int argc, char** argv);

}  // namespace batch
