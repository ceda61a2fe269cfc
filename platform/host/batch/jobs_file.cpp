/*
 * Writes a batch out as shell commands, one line per recording, and later tells which of their
 * part files are absent. write_jobs_file builds the words shared by the jobs once, adds the part
 * path and the recording to each line, and puts the same part names in PARTS_LIST. missing_parts
 * reads that list back, so the two must agree on its form: part name, tab, recording. Names and
 * free text go through shell_quote, because a shell reads the lines.
 */
#include "platform/host/batch/jobs_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/host/batch/progress.h"
#include "platform/host/batch/report.h"

namespace batch {

namespace {

namespace fs = std::filesystem;

// The full path keeps the jobs independent of the shell's search path; if the link cannot be read,
// the bare name leaves the search to the shell.
std::string own_binary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("tonescan") : self.string();
}

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// What every job passes on: the machine's card, the program's switches and settings, and the
// batch options that shape the rows.
std::string common_words(const Options& o, const std::string& settings) {
  // Assignments must precede the command word, or the shell would pass them as arguments. Unset
  // and empty variables are left out.
  std::string words;
  for (const char* name : {"TONESCAN_CARD", "BLASTER"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    words.append(name).append("=").append(shell_quote(value)).append(" ");
  }
  words.append(shell_quote(own_binary())).append(" batch -j 1");
  words += o.modes == Modes::Both ? " --mode both" : o.modes == Modes::Dtmf ? " --mode dtmf" : " --mode ctcss";
  words += o.dtmf == DtmfDecoder::Receiver ? " --dtmf receiver" : " --dtmf program";
  words += o.ctcss == CtcssDecoder::Receiver ? " --ctcss receiver" : " --ctcss program";
  words += o.format == Format::Csv ? " --format csv" : " --format jsonl";
  if (!o.name_time.empty()) words.append(" --name-time ").append(shell_quote(o.name_time));
  if (o.mtime_start) words.append(" --mtime-start");
  words.append(" --sequence-gap ").append(number_text(o.sequence_gap));
  words.append(" --stall-limit ").append(number_text(o.stall_limit));
  if (!settings.empty()) words.append(" --settings ").append(shell_quote(settings));
  for (const std::string& s : o.switches) words.append(" ").append(shell_quote(s));
  return words;
}

bool has_control_bytes(const std::string& word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A job is one line of the jobs file. A name with a newline (or another control byte) cannot be
// quoted on one line, so printf's %b makes it from escapes, with a mark that keeps a trailing
// newline from being cut off by the command substitution.
std::string job_line(const std::string& command, const std::string& file) {
  if (!has_control_bytes(file)) return command + " " + shell_quote(file);
  // printf's %b interprets backslashes, so one in the name is doubled; a newline, octal 012,
  // becomes \0012.
  std::string escaped;
  for (char c : file) {
    auto byte = static_cast<unsigned char>(c);
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\0%03o", byte);
    if (c == '\\') escaped += "\\\\";
    else if (byte < 0x20 || byte == 0x7f) escaped += octal;
    else escaped += c;
  }
  return "f=\"$(printf '%b_' " + shell_quote(escaped) + ")\"; f=\"${f%_}\"; " + command + " \"$f\"";
}

}  // namespace

// Nothing is special inside single quotes except the quote itself, so each one closes the string,
// adds an escaped quote and reopens it: a'b becomes 'a'\''b'. An empty word still yields a word,
// ''.
std::string shell_quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::vector<std::string> missing_parts(const std::vector<std::string>& given) {
  std::set<fs::path> have;
  std::map<fs::path, fs::path> folders;  // each folder of the parts, and how the first part named it
  for (const std::string& part : given) {
    // Absolute, normalized paths make ./p/000001.csv and p/000001.csv the same part; the folder as
    // first typed is kept for the message.
    fs::path path = fs::absolute(part).lexically_normal();
    have.insert(path);
    folders.emplace(path.parent_path(), fs::path(part).parent_path());
  }
  std::vector<std::string> missing;
  for (const auto& [folder, named] : folders) {
    // A folder without a list yields no lines, so nothing is reported missing there.
    std::ifstream list(folder / PARTS_LIST);
    std::string line;
    while (std::getline(list, line)) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::string name = line.substr(0, tab);
      if (!have.count(folder / name)) missing.push_back((named / name).string() + ", for " + line.substr(tab + 1));
    }
  }
  return missing;
}

bool write_jobs_file(const Options& o, const std::string& settings, const std::vector<std::string>& files) {
  std::error_code ec;
  fs::create_directories(o.parts, ec);
  if (ec) {
    std::fprintf(stderr, "tonescan batch: --parts: cannot make %s: %s\n", o.parts.c_str(), ec.message().c_str());
    return false;
  }
  std::ofstream out(o.jobs_file, std::ios::trunc);
  std::ofstream list(fs::path(o.parts) / PARTS_LIST, std::ios::trunc);
  std::string common = common_words(o, settings);
  // At least six digits, more when the count needs them, so that names sort in batch order: with
  // 40 files, job 12 gets four zeros and becomes 000012.
  int width = std::max<int>(6, static_cast<int>(std::to_string(files.size()).size()));
  const char* ext = o.format == Format::Csv ? ".csv" : ".jsonl";
  for (size_t i = 0; i < files.size(); ++i) {
    std::string number = std::to_string(i + 1);
    number.insert(0, static_cast<size_t>(width) - std::min(number.size(), static_cast<size_t>(width)), '0');
    std::string part = (fs::path(o.parts) / (number + ext)).string();
    // The closing -- makes the recording a path in the job's own parse, even if it starts with a
    // dash.
    out << job_line(common + " -o " + shell_quote(part) + " --", files[i]) << "\n";
    list << number << ext << "\t" << escape_name(files[i]) << "\n";
  }
  // Flushing first brings out late write errors; a failed open shows in the same test.
  out.flush();
  if (!out) {
    std::fprintf(stderr, "tonescan batch: --jobs-file: cannot write %s\n", o.jobs_file.c_str());
    return false;
  }
  list.flush();
  if (!list) {
    std::fprintf(stderr, "tonescan batch: --parts: cannot write %s\n", (fs::path(o.parts) / PARTS_LIST).c_str());
    return false;
  }
  std::printf("tonescan batch: %s in %s, parts in %s\n", count_of(files.size(), "job").c_str(), o.jobs_file.c_str(),
              o.parts.c_str());
  return true;
}

}  // namespace batch
