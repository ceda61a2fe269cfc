#pragma once
// A batch spread over many hosts by GNU parallel: one shell command per file, each a batch of
// that one file writing its rows to a part file of its own (DIR/000001.csv ...), numbered in the
// order of a local batch, so that --merge joins them into the same report.
#include <string>
#include <vector>

#include "platform/host/batch/options.h"

namespace batch {

// False after a one-line message on standard error. Beside the parts, PARTS_LIST names each part
// to come, with its recording, so that --merge can tell which are missing.
bool write_jobs_file(const Options& options, const std::string& settings, const std::vector<std::string>& files);

inline constexpr const char* PARTS_LIST = "expected-parts.txt";

// The parts among `given` (paths of part files) that the lists beside them expect and that are not
// there, each with its recording: "PART, for RECORDING".
std::vector<std::string> missing_parts(const std::vector<std::string>& given);

std::string shell_quote(const std::string& word);

}  // namespace batch
