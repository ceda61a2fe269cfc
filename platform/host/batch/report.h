#pragma once
// The batch's report, written as it goes: the rows of each finished file are appended in one
// write and synced, then a line in the report's journal (REPORT.journal) records the report's
// size after them. The journal says which files the report holds complete, so an interrupted
// batch resumes without repeating or losing a row; at the end of a batch the files are put in
// the batch's order.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/batch/options.h"

namespace batch {

struct Row {
  std::string file;
  std::optional<double> offset;  // s; none for an error
  std::string time;              // ISO 8601, or empty when the start is unknown
  std::string kind;              // "dtmf", "ctcss" or "error"
  std::string value;
  int sequence = 0;  // DTMF only, from 1
};

std::string format_row(const Row& row, Format format);

class Report {
 public:
  Report() = default;
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // A new report, or, resuming, the one there with what an interrupted file left cut off.
  bool open(const std::string& path, Format format, bool resume, std::string* error);
  bool holds(const std::string& file) const { return done_.count(file) != 0; }
  size_t files() const { return entries_.size(); }
  // The rows of one finished file (they may be none).
  bool add(const std::string& file, const std::string& rows, std::string* error);
  // Rewrites the report with its files in this order (files not named keep theirs, after).
  bool put_in_order(const std::vector<std::string>& order, std::string* error);
  // Appends every file a finished part holds; false with a reason if the part is unfinished.
  bool add_part(const std::string& part, std::string* error);

 private:
  struct Entry {
    int64_t end;  // the report's size after this file's rows
    std::string file;
  };
  bool create(std::string* error);
  bool reopen(std::string* error);
  bool write_all(int fd, const std::string& bytes, const std::string& name, std::string* error);

  std::string path_;
  std::string journal_path_;
  Format format_ = Format::Csv;
  int fd_ = -1;
  int journal_fd_ = -1;
  int64_t size_ = 0;
  int64_t header_size_ = 0;
  std::vector<Entry> entries_;
  std::set<std::string> done_;
};

}  // namespace batch
