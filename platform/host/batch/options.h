#pragma once
// The command line of `tonescan batch`.
#include <optional>
#include <string>
#include <vector>

namespace batch {

enum class Format { Csv, Jsonl };
enum class Modes { Dtmf, Ctcss, Both };
// What makes the DTMF rows: the host's receiver, or the program's own detector (the screen's).
enum class DtmfDecoder { Receiver, Program };
// What makes the CTCSS rows, the same way.
enum class CtcssDecoder { Receiver, Program };

struct Options {
  std::string report = "tonescan-report.csv";
  Format format = Format::Csv;
  int jobs = 0;  // 0: one per core
  Modes modes = Modes::Both;
  DtmfDecoder dtmf = DtmfDecoder::Receiver;
  CtcssDecoder ctcss = CtcssDecoder::Receiver;
  std::string name_time;  // strftime pattern, empty for none
  bool mtime_start = false;
  bool resume = false;
  double sequence_gap = 1.0;
  double stall_limit = 300.0;  // s a run may go without getting further before it is stopped; 0: never
  std::string settings;  // the program's settings file, empty for its default
  std::string jobs_file;
  std::string parts;
  bool merge = false;
  bool help = false;
  std::vector<std::string> switches;  // the program's own, passed to every run
  std::vector<std::string> paths;     // files and folders; with --merge, the parts
};

// False with a one-line reason.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// The usage text of `tonescan batch --help`.
const char* batch_usage();

}  // namespace batch
