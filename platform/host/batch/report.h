#pragma once
// The batch's report, written as it goes: the rows of each finished file are appended in one
// write and synced, then a line in the report's journal (REPORT.journal) records the report's
// size after them. The journal says which files the report holds complete, so an interrupted
// batch resumes without repeating or losing a row; at the end of a batch the files are put in
// the batch's order. Files are known by where they are, not by how their path is spelled.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// What the report keeps of a file's rows besides their text.
struct RowCount {
  size_t rows = 0;
  size_t errors = 0;
  std::string first_error;  // the value of the first error row
};

// A file's rows, counted as they are made: reading the text back to count them cost as much as
// making it.
struct Rows {
  std::string text;
  RowCount count;
};
void append_row(const Row& row, Format format, Rows* rows);

// A file name on one line of the journal or a list: backslash, newline and tab escaped.
std::string escape_name(const std::string& name);
std::string unescape_name(const std::string& text);

// The same file however its path is spelled ("./arch/a.wav", "arch/a.wav"): its folder resolved,
// its own name kept (two links to one recording stay two files).
std::string file_key(const std::string& path);

// Which decoder made a report's DTMF rows, from its journal: a line of its own ("dtmf receiver",
// no tab, so that a journal's file lines read as before); a journal without one is the program's.
DtmfDecoder dtmf_decoder_of(const std::string& report);
// "the receiver's DTMF rows (--dtmf receiver)".
std::string dtmf_rows_of(DtmfDecoder dtmf);
// The same for the CTCSS rows ("ctcss receiver").
CtcssDecoder ctcss_decoder_of(const std::string& report);
std::string ctcss_rows_of(CtcssDecoder ctcss);

class Report {
 public:
  Report() = default;
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // A new report, or, resuming, the one there with what an interrupted file left cut off. A
  // report whose DTMF or CTCSS rows another decoder made is not resumed.
  bool open(const std::string& path, Format format, bool resume, std::string* error,
            DtmfDecoder dtmf = DtmfDecoder::Program, CtcssDecoder ctcss = CtcssDecoder::Program);
  // Complete: finished, with a row that is not an error. A file whose rows are all errors is
  // decoded again by a resumed batch, and its new rows replace them.
  bool holds(const std::string& file) const;
  bool failed_before(const std::string& file) const;
  size_t files() const;
  // The files whose rows hold an error, with the first error, in the report's order.
  std::vector<std::pair<std::string, std::string>> failed() const;
  // The rows of one finished file (they may be none); they replace any the report held for it.
  // `replaced` tells whether there were.
  bool add(const std::string& file, const std::string& rows, std::string* error, bool* replaced = nullptr);
  bool add(const std::string& file, const Rows& rows, std::string* error, bool* replaced = nullptr);
  // Rewrites the report with its files in this order (files not named keep theirs, after), and
  // without the rows that later rows replaced.
  bool put_in_order(const std::vector<std::string>& order, std::string* error);
  // Appends every file a finished part holds; false with a reason if the part is unfinished, or
  // its DTMF or CTCSS rows are another decoder's.
  // The files that an earlier part held too go into `repeated`.
  bool add_part(const std::string& part, std::vector<std::string>* repeated, std::string* error);

 private:
  struct Entry {
    int64_t end;  // the report's size after this file's rows
    std::string file;
    std::string key;  // file_key(file)
    size_t rows = 0;
    size_t errors = 0;
    std::string first_error;
    bool replaced = false;
  };
  bool add_counted(const std::string& file, const std::string& rows, const RowCount& count, std::string* error,
                   bool* replaced);
  bool finish_interrupted_sort(std::string* error);
  bool create(std::string* error);
  bool reopen(std::string* error);
  bool lock_journal(int flags, std::string* error);
  bool write_all(int fd, const std::string& bytes, const std::string& name, std::string* error);
  std::string journal_head() const;
  bool replace_files(const std::string& body, const std::string& journal, std::string* error);
  void remember(Entry entry, bool* replaced);
  const Entry* live(const std::string& file) const;

  std::string path_;
  std::string journal_path_;
  Format format_ = Format::Csv;
  DtmfDecoder dtmf_ = DtmfDecoder::Program;
  CtcssDecoder ctcss_ = CtcssDecoder::Program;
  int fd_ = -1;
  int journal_fd_ = -1;
  int64_t size_ = 0;
  int64_t header_size_ = 0;
  std::vector<Entry> entries_;
  std::map<std::string, size_t> latest_;  // file_key -> its entry
};

}  // namespace batch
