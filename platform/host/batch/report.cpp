/*
 * Keeps a report that survives a kill, by pairing it with a journal that records, for each
 * finished file, the report's size after its rows. open locks the journal and then either creates
 * both files or, through reopen, cuts the report back to the last size recorded. add appends one
 * file's rows and then its journal line; add_part feeds it from another finished report.
 * put_in_order finally rewrites both files in the wanted order, using the recorded sizes to cut
 * the report into one block per file.
 */
#include "platform/host/batch/report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace batch {

namespace {

constexpr const char* CSV_HEADER = "file,offset_s,time,kind,value,sequence\n";

// JSON Lines has no header, so header_size_ is 0 there and the first file's rows start at byte 0.
std::string header_of(Format format) { return format == Format::Csv ? CSV_HEADER : ""; }

// Fields holding a comma, a quote or a line break are wrapped in quotes, with inner quotes
// doubled: a"b becomes "a""b". Others stay bare.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string offset_text(const Row& row) {
  if (!row.offset) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *row.offset);
  return text;
}

// Journal lines are "SIZE<TAB>FILE"; a file name keeps its tabs, newlines and backslashes escaped.
std::string escape_name(const std::string& name) {
  // A raw newline would split the journal line in two. The backslash is escaped as well, so that a
  // name that really contains \n can be told from one with a line break.
  std::string out;
  for (char c : name) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string unescape_name(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

std::string read_bytes(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The complete lines of a journal; a line cut short by a kill is dropped.
bool read_journal(const std::string& path, std::vector<std::pair<int64_t, std::string>>* entries) {
  bool ok = false;
  std::string text = read_bytes(path, &ok);
  if (!ok) return false;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = text.substr(at, nl - at);
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // strtoll stops at the tab, so the whole line can be passed for the size.
    entries->emplace_back(std::strtoll(line.c_str(), nullptr, 10), unescape_name(line.substr(tab + 1)));
  }
  return true;
}

// Reads errno, so it must be called before anything else can change it.
std::string sys_error(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// An absent offset or time, or a sequence of 0, becomes an empty field in CSV and null in JSON.
std::string format_row(const Row& row, Format format) {
  std::string sequence = row.sequence > 0 ? std::to_string(row.sequence) : "";
  if (format == Format::Csv) {
    return csv_field(row.file) + "," + offset_text(row) + "," + row.time + "," + row.kind + "," +
           csv_field(row.value) + "," + sequence + "\n";
  }
  auto or_null = [](const std::string& s, bool quoted) { return s.empty() ? "null" : quoted ? json_string(s) : s; };
  return "{\"file\":" + json_string(row.file) + ",\"offset_s\":" + or_null(offset_text(row), false) +
         ",\"time\":" + or_null(row.time, true) + ",\"kind\":" + json_string(row.kind) +
         ",\"value\":" + json_string(row.value) + ",\"sequence\":" + or_null(sequence, false) + "}\n";
}

Report::~Report() {
  if (fd_ >= 0) close(fd_);
  // Closing the journal also gives up this descriptor's hold on the lock taken in open.
  if (journal_fd_ >= 0) close(journal_fd_);
}

bool Report::write_all(int fd, const std::string& bytes, const std::string& name, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, or be interrupted by a signal before it takes any;
    // the loop carries on from what was done.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = sys_error("write", name);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Success means that the bytes were synced to disk, not just handed to the system; the order of
  // steps in add rests on this.
  if (fsync(fd) != 0) {
    *error = sys_error("write", name);
    return false;
  }
  return true;
}

bool Report::open(const std::string& path, Format format, bool resume, std::string* error) {
  path_ = path;
  journal_path_ = path + ".journal";
  format_ = format;
  struct stat st {};
  // Without an existing report, a resume is simply a fresh start.
  bool resuming = resume && stat(path_.c_str(), &st) == 0;
  // Opened without O_TRUNC because the lock is not held yet, and truncating now would wipe the
  // journal of a running batch. O_CLOEXEC keeps programs started later from inheriting the
  // descriptor, and the lock with it.
  journal_fd_ = ::open(journal_path_.c_str(), O_RDWR | O_CLOEXEC | (resuming ? 0 : O_CREAT), 0644);
  if (journal_fd_ < 0) {
    *error = resuming ? "cannot resume: " + path_ + " has no journal " + journal_path_
                      : sys_error("write", journal_path_);
    return false;
  }
  // Two batches on one report would mix their rows; the second is refused before it changes anything.
  if (flock(journal_fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = path_ + " is in use by another batch";
    return false;
  }
  return resuming ? reopen(error) : create(error);
}

bool Report::create(std::string* error) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *error = sys_error("write", path_);
    return false;
  }
  // Entries from an earlier report must go, as their sizes mean nothing for the new one.
  if (ftruncate(journal_fd_, 0) != 0) {
    *error = sys_error("write", journal_path_);
    return false;
  }
  std::string header = header_of(format_);
  if (!write_all(fd_, header, path_, error)) return false;
  size_ = header_size_ = static_cast<int64_t>(header.size());
  return true;
}

bool Report::reopen(std::string* error) {
  std::vector<std::pair<int64_t, std::string>> journal;
  // Read through a stream of its own, so journal_fd_ stays at offset 0 for the rewrite at the end.
  if (!read_journal(journal_path_, &journal)) {
    *error = sys_error("read", journal_path_);
    return false;
  }
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    *error = sys_error("read", path_);
    return false;
  }
  std::string header = header_of(format_);
  header_size_ = static_cast<int64_t>(header.size());
  std::string head(header.size(), '\0');
  // A CSV report must begin with exactly this header. pread does not move the file position.
  if (pread(fd_, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) || head != header) {
    *error = "cannot resume: " + path_ + " is not a report in the form asked for";
    return false;
  }
  // With no file finished, only the header is kept. Otherwise the last recorded size is where the
  // complete rows end.
  int64_t end = journal.empty() ? header_size_ : journal.back().first;
  // ftruncate would fill a shorter file up with zero bytes, so this has to be refused first.
  if (st.st_size < end) {
    *error = "cannot resume: " + path_ + " is shorter than its journal says";
    return false;
  }
  // What follows the last file the journal knows belongs to a file that did not finish.
  if (ftruncate(fd_, end) != 0 || lseek(fd_, end, SEEK_SET) < 0) {
    *error = sys_error("write", path_);
    return false;
  }
  size_ = end;
  for (auto& [size, file] : journal) {
    entries_.push_back({size, file});
    done_.insert(file);
  }
  // The journal is written anew from the entries that were read. Otherwise a line cut short would
  // stay at its end, and the next entry would be joined to it.
  std::string lines;
  for (const Entry& e : entries_) lines += std::to_string(e.end) + "\t" + escape_name(e.file) + "\n";
  if (ftruncate(journal_fd_, 0) != 0) {
    *error = sys_error("write", journal_path_);
    return false;
  }
  return write_all(journal_fd_, lines, journal_path_, error);
}

// Rows are on disk before the journal names their file, so after a kill in between, reopen cuts
// them off and the file counts as not done. Empty rows are fine: the journal line still marks a
// file without detections as finished, with the same size as the entry before it.
bool Report::add(const std::string& file, const std::string& rows, std::string* error) {
  if (!write_all(fd_, rows, path_, error)) return false;
  size_ += static_cast<int64_t>(rows.size());
  entries_.push_back({size_, file});
  done_.insert(file);
  return write_all(journal_fd_, std::to_string(size_) + "\t" + escape_name(file) + "\n", journal_path_, error);
}

// Call it after the last add: once the files are replaced, fd_ and journal_fd_ still refer to the
// old ones.
bool Report::put_in_order(const std::vector<std::string>& order, std::string* error) {
  std::map<std::string, size_t> rank;
  // emplace keeps the first position of a name that occurs twice in the order.
  for (size_t i = 0; i < order.size(); ++i) rank.emplace(order[i], i);
  std::vector<size_t> sorted(entries_.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  auto rank_of = [&](size_t i) {
    auto it = rank.find(entries_[i].file);
    // Files that the order does not name go last; the stable sort leaves them as they were added.
    return it == rank.end() ? order.size() : it->second;
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return rank_of(a) < rank_of(b); });
  bool in_order = true;
  for (size_t i = 0; i < sorted.size(); ++i) in_order = in_order && sorted[i] == i;
  // Nothing is rewritten if the blocks already stand in order.
  if (in_order) return true;

  bool ok = false;
  std::string old = read_bytes(path_, &ok);
  if (!ok || static_cast<int64_t>(old.size()) < size_) {
    *error = sys_error("read", path_);
    return false;
  }
  std::string body = old.substr(0, static_cast<size_t>(header_size_));
  std::string journal;
  std::vector<Entry> entries;
  for (size_t i : sorted) {
    // A block runs from the end of the entry before it in the old order to its own end. With a
    // 39-byte header, b ending at 100 and a at 160, a has 60 bytes and b 61; sorted, a ends at 99
    // and b at 160.
    int64_t begin = i == 0 ? header_size_ : entries_[i - 1].end;
    body += old.substr(static_cast<size_t>(begin), static_cast<size_t>(entries_[i].end - begin));
    entries.push_back({static_cast<int64_t>(body.size()), entries_[i].file});
    journal += std::to_string(entries.back().end) + "\t" + escape_name(entries_[i].file) + "\n";
  }
  // The sorted report replaces the old one before its journal does; both hold the same total
  // size, so a kill between the two renames still resumes correctly.
  for (auto [name, bytes] : {std::pair{path_, &body}, std::pair{journal_path_, &journal}}) {
    // The temporary file lies in the same folder, so rename can replace the target in one step;
    // write_all has synced it by then.
    std::string temp = name + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = sys_error("write", temp);
      return false;
    }
    bool written = write_all(fd, *bytes, temp, error);
    close(fd);
    if (!written) return false;
    if (std::rename(temp.c_str(), name.c_str()) != 0) {
      *error = sys_error("write", name);
      return false;
    }
  }
  entries_ = entries;
  return true;
}

bool Report::add_part(const std::string& part, std::string* error) {
  std::vector<std::pair<int64_t, std::string>> journal;
  bool ok = false;
  std::string bytes = read_bytes(part, &ok);
  if (!ok) {
    *error = sys_error("read", part);
    return false;
  }
  std::string header = header_of(format_);
  if (bytes.compare(0, header.size(), header) != 0) {
    *error = part + (format_ == Format::Csv ? " is not a CSV report (JSON Lines parts merge with --format jsonl)"
                                            : " is not a JSON Lines report");
    return false;
  }
  // The last recorded size must be exactly the part's length: rows beyond it would belong to an
  // unfinished file, and a shorter part has lost some.
  if (!read_journal(part + ".journal", &journal) || journal.empty() ||
      journal.back().first != static_cast<int64_t>(bytes.size())) {
    *error = part + " is not finished (its journal does not cover it)";
    return false;
  }
  int64_t begin = static_cast<int64_t>(header.size());
  for (auto& [end, file] : journal) {
    // Sizes may repeat, for files without rows, but never go down; this keeps the length passed to
    // substr from turning negative.
    if (end < begin || end > static_cast<int64_t>(bytes.size())) {
      *error = part + ": its journal does not match it";
      return false;
    }
    // Goes through add, so the journal gets sizes that fit this report and not those of the part.
    if (!add(file, bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)), error)) return false;
    begin = end;
  }
  return true;
}

}  // namespace batch
