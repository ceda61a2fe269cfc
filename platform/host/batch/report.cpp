/*
 * Keeps a batch's rows in a growing report beside a journal that holds, for each finished file,
 * the report's size after its rows. Opening takes a lock on the journal, settles a replacement
 * that was cut short, then starts afresh or rebuilds the in-memory entries from the journal.
 * Adding a file syncs its rows before its journal line, so rows without a line are unfinished work
 * that reopening cuts off. The recorded sizes also serve as slice bounds when files are reordered
 * or a part is merged. Ordering comes after the last add, since the open descriptors keep pointing
 * at the replaced files.
 */
#include "platform/host/batch/report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/host/batch/fixed_text.h"

namespace batch {

namespace {

constexpr const char* CSV_HEADER = "file,offset_s,time,kind,value,sequence\n";
// Has to match the key order and spacing of append_json_row. A file name cannot imitate it,
// because append_json_string puts a backslash before each quote inside a string.
constexpr std::string_view JSON_ERROR_KIND = ",\"kind\":\"error\",\"value\":";

std::string header_of(Format format) { return format == Format::Csv ? CSV_HEADER : ""; }

bool csv_plain(char c) { return c != ',' && c != '"' && c != '\r' && c != '\n'; }

// Quotes are added only where a separator, quote or line break needs them, and inner quotes are
// doubled: a"b is written as "a""b". kinds_of undoes exactly this.
void append_csv_field(std::string& out, const std::string& s) {
  if (std::all_of(s.begin(), s.end(), csv_plain)) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The length of the UTF-8 sequence at s[i], or 0 when the bytes there are none.
size_t utf8_length(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they get 0,
  // as does a continuation byte standing first.
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // n is at least 2 here, so the next byte exists. The lead byte alone does not settle these
  // cases: E0 80 80 would be an overlong U+0000, ED A0 80 a surrogate, and F4 90 80 80 lies above
  // U+10FFFF.
  unsigned char next = byte(i + 1);
  bool overlong = (c == 0xE0 && next < 0xA0) || (c == 0xF0 && next < 0x90);
  bool surrogate = c == 0xED && next > 0x9F;
  bool too_big = c == 0xF4 && next > 0x8F;
  return overlong || surrogate || too_big ? 0 : n;
}

// A byte that is not UTF-8 (a name from an older file system) becomes U+DC80..U+DCFF, which
// Python's surrogateescape turns back into the byte.
void append_json_string(std::string& out, const std::string& s) {
  auto plain = [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  };
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t run = i;
    while (run < s.size() && plain(s[run])) ++run;
    if (run > i) {  // printable ASCII, the most of any name, goes as it is in one piece
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = utf8_length(s, i);
    char esc[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || n == 0) {
      std::snprintf(esc, sizeof esc, c < 0x20 ? "\\u%04x" : "\\udc%02x", c);
      out += esc;
    } else {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  out += '"';
}

// Three bytes are enough, as the code comes from four hex digits and so is at most FFFF. E9 gives
// C3 A9.
void append_utf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The JSON string that starts at text[at], as append_json_string wrote it.
std::string json_text(std::string_view text, size_t at) {
  std::string out;
  for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // The writer uses short escapes only for the quote and the backslash, so any character after a
    // backslash other than u stands for itself.
    char c = text[++i];
    if (c != 'u' || i + 4 >= text.size()) {
      out += c;
      continue;
    }
    unsigned code = static_cast<unsigned>(std::strtoul(std::string(text.substr(i + 1, 4)).c_str(), nullptr, 16));
    i += 4;
    if (code >= 0xDC80 && code <= 0xDCFF) out += static_cast<char>(code - 0xDC00);
    else append_utf8(code, &out);
  }
  return out;
}

// How a file's rows begin, in either form.
std::string row_start(const std::string& file, Format format) {
  // The closing comma makes the match exact: "a," does not fit rows of a.wav. reopen and add_part
  // use this to check that a slice of the report belongs to the file its journal line names.
  std::string start = format == Format::Csv ? "" : "{\"file\":";
  if (format == Format::Csv) append_csv_field(start, file);
  else append_json_string(start, file);
  return start + ",";
}

void count_row(const std::string& kind, const std::string& value, RowCount* k) {
  ++k->rows;
  if (kind != "error") return;
  // The old count is tested before it goes up, so just the first error's text is kept.
  if (k->errors++ == 0) k->first_error = value;
}

// The kinds of the rows format_row wrote.
RowCount kinds_of(const std::string& rows, Format format) {
  // In JSON Lines a line break inside a value is escaped, so every newline ends a row. In CSV a
  // quoted field may hold real line breaks, so that form is read character by character and a row
  // ends only at a newline outside quotes.
  RowCount k;
  if (format == Format::Jsonl) {
    std::string_view text(rows);
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string_view::npos; at = nl + 1) {
      std::string_view line = text.substr(at, nl - at);
      size_t error = line.find(JSON_ERROR_KIND);
      bool failed = error != std::string_view::npos;
      count_row(failed ? "error" : "", failed ? json_text(line, error + JSON_ERROR_KIND.size()) : "", &k);
    }
    return k;
  }
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    char c = rows[i];
    if (quoted) {
      // A doubled quote inside a quoted field is one literal quote, and the index skips its second
      // half. A single one closes the field.
      if (c == '"' && i + 1 < rows.size() && rows[i + 1] == '"') field += rows[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == '\n') {
      fields.push_back(std::move(field));
      field.clear();
      if (c != '\n') continue;
      // Fields 3 and 4 are kind and value, in the column order of CSV_HEADER. The row
      // a.wav,,,error,unreadable, counts as one error with the text "unreadable".
      count_row(fields.size() > 4 ? fields[3] : "", fields.size() > 4 ? fields[4] : "", &k);
      fields.clear();
    } else {
      field += c;
    }
  }
  return k;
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
    // The decoder lines have no tab, so they are passed over here and journal_says looks for them
    // instead.
    if (tab == std::string::npos) continue;
    entries->emplace_back(std::strtoll(line.c_str(), nullptr, 10), unescape_name(line.substr(tab + 1)));
  }
  return true;
}

constexpr const char* RECEIVER_LINE = "dtmf receiver";
constexpr const char* CTCSS_RECEIVER_LINE = "ctcss receiver";

// Whether a report's journal holds `line` as a line of its own.
bool journal_says(const std::string& report, const char* line) {
  bool ok = false;
  std::string text = read_bytes(report + ".journal", &ok);
  // The newline on both sides demands a whole line. A file called "dtmf receiver" does not match,
  // since its line starts with a size and a tab.
  std::string whole = std::string(line) + "\n";
  return text.rfind(whole, 0) == 0 || text.find("\n" + whole) != std::string::npos;
}

std::string journal_line(int64_t end, const std::string& file) {
  return std::to_string(end) + "\t" + escape_name(file) + "\n";
}

std::string sys_error(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

// Renames in a folder reach the disk in the order they were made.
void sync_folder_of(const std::string& path) {
  // A bare file name has an empty parent, which means the current folder. A failure here is not
  // reported, as the renames themselves have already succeeded.
  std::string folder = std::filesystem::path(path).parent_path().string();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

DtmfDecoder dtmf_decoder_of(const std::string& report) {
  return journal_says(report, RECEIVER_LINE) ? DtmfDecoder::Receiver : DtmfDecoder::Program;
}

CtcssDecoder ctcss_decoder_of(const std::string& report) {
  return journal_says(report, CTCSS_RECEIVER_LINE) ? CtcssDecoder::Receiver : CtcssDecoder::Program;
}

std::string dtmf_rows_of(DtmfDecoder dtmf) {
  return dtmf == DtmfDecoder::Receiver ? "the receiver's DTMF rows (--dtmf receiver)"
                                       : "the program's DTMF rows (--dtmf program)";
}

std::string ctcss_rows_of(CtcssDecoder ctcss) {
  return ctcss == CtcssDecoder::Receiver ? "the receiver's CTCSS rows (--ctcss receiver)"
                                         : "the program's CTCSS rows (--ctcss program)";
}

// The journal's first lines, before its files: the decoders, where they are not the program.
std::string Report::journal_head() const {
  std::string head = dtmf_ == DtmfDecoder::Receiver ? std::string(RECEIVER_LINE) + "\n" : "";
  return ctcss_ == CtcssDecoder::Receiver ? head + CTCSS_RECEIVER_LINE + "\n" : head;
}

// The backslash has to be escaped too, or a name holding a backslash followed by n would read back
// with a line break. The result has no raw tab or newline, which is what keeps a journal entry on
// one line with its first tab as the separator.
std::string escape_name(const std::string& name) {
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
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

std::string file_key(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(path);
  // Only the folder is resolved, because resolving the whole path would follow a link in the last
  // place and merge two names into one.
  fs::path folder = fs::canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
  if (!ec) return (folder / p.filename()).string();
  // Reached when the folder cannot be resolved, for example because it does not exist. The path is
  // then tidied as text alone, without following links.
  fs::path absolute = fs::absolute(p, ec);
  return (ec ? p : absolute).lexically_normal().string();
}

namespace {

void append_sequence(std::string& out, int sequence) {
  char text[16];
  // to_chars writes no terminator, so the returned end pointer marks the length. An int needs at
  // most 11 characters.
  out.append(text, std::to_chars(text, text + sizeof text, sequence).ptr);
}

// A missing offset or a sequence of 0 leaves its field empty, but the comma stays, so a row always
// has six fields.
void append_csv_row(std::string& out, const Row& row) {
  append_csv_field(out, row.file);
  out += ',';
  if (row.offset) append_fixed(out, *row.offset, 3);
  out += ',';
  out += row.time;
  out += ',';
  out += row.kind;
  out += ',';
  append_csv_field(out, row.value);
  out += ',';
  if (row.sequence > 0) append_sequence(out, row.sequence);
  out += '\n';
}

// Two readers depend on this layout: row_start expects the file first, and JSON_ERROR_KIND expects
// the value straight after the kind with no spaces. Missing values are written as null so that
// every key is present.
void append_json_row(std::string& out, const Row& row) {
  out += "{\"file\":";
  append_json_string(out, row.file);
  out += ",\"offset_s\":";
  if (row.offset) append_fixed(out, *row.offset, 3);
  else out += "null";
  out += ",\"time\":";
  if (row.time.empty()) out += "null";
  else append_json_string(out, row.time);
  out += ",\"kind\":";
  append_json_string(out, row.kind);
  out += ",\"value\":";
  append_json_string(out, row.value);
  out += ",\"sequence\":";
  if (row.sequence > 0) append_sequence(out, row.sequence);
  else out += "null";
  out += "}\n";
}

void append_row_text(std::string& out, const Row& row, Format format) {
  if (format == Format::Csv) append_csv_row(out, row);
  else append_json_row(out, row);
}

}  // namespace

std::string format_row(const Row& row, Format format) {
  std::string out;
  append_row_text(out, row, format);
  return out;
}

void append_row(const Row& row, Format format, Rows* rows) {
  append_row_text(rows->text, row, format);
  count_row(row.kind, row.value, &rows->count);
}

// Closing the journal also gives up the lock taken in lock_journal, so the report stays reserved
// for as long as this object lives.
Report::~Report() {
  if (fd_ >= 0) close(fd_);
  if (journal_fd_ >= 0) close(journal_fd_);
}

// write may take fewer bytes than asked or be interrupted by a signal, hence the loop. The fsync
// before success is what lets callers rely on order: whatever they write next comes after these
// bytes are synced. Even an empty text is synced.
bool Report::write_all(int fd, const std::string& bytes, const std::string& name, std::string* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = sys_error("write", name);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    *error = sys_error("write", name);
    return false;
  }
  return true;
}

bool Report::lock_journal(int flags, std::string* error) {
  // With flags 0 a missing journal is an error, which is how a resume without one is refused;
  // O_CREAT lets a new report make its own. The file is not truncated here, because another batch
  // may hold it until the lock below is won.
  journal_fd_ = ::open(journal_path_.c_str(), O_RDWR | O_CLOEXEC | flags, 0644);
  if (journal_fd_ < 0) {
    *error = flags == 0 ? "cannot resume: " + path_ + " has no journal " + journal_path_
                        : sys_error("write", journal_path_);
    return false;
  }
  // Two batches on one report would mix their rows; the second is refused before it changes anything.
  if (flock(journal_fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = path_ + " is in use by another batch";
    return false;
  }
  return true;
}

bool Report::open(const std::string& path, Format format, bool resume, std::string* error, DtmfDecoder dtmf,
                  CtcssDecoder ctcss) {
  path_ = path;
  journal_path_ = path + ".journal";
  format_ = format;
  dtmf_ = dtmf;
  ctcss_ = ctcss;
  struct stat st {};
  // Asking to resume where no report exists starts a new one.
  bool resuming = resume && stat(path_.c_str(), &st) == 0;
  // The lock comes first, since the next step renames or deletes temporary files that a running
  // batch could still be using.
  if (!lock_journal(resuming ? 0 : O_CREAT, error) || !finish_interrupted_sort(error)) return false;
  return resuming ? reopen(error) : create(error);
}

// A sort writes REPORT.tmp, then JOURNAL.tmp, and renames the report, then the journal. Killed
// before the first rename, the old pair stands; between the two, the sorted report stands and
// its journal is JOURNAL.tmp.
bool Report::finish_interrupted_sort(std::string* error) {
  std::string report_temp = path_ + ".tmp";
  std::string journal_temp = journal_path_ + ".tmp";
  struct stat st {};
  bool report_left = lstat(report_temp.c_str(), &st) == 0;
  bool journal_left = lstat(journal_temp.c_str(), &st) == 0;
  // A journal temp without a report temp means the first rename was made and the second was not.
  // In every other case the old pair is still in place, so the leftovers can go.
  if (!journal_left || report_left) {
    unlink(journal_temp.c_str());  // first: a report temp alone is never taken for a renamed one
    unlink(report_temp.c_str());
    return true;
  }
  if (std::rename(journal_temp.c_str(), journal_path_.c_str()) != 0) {
    *error = sys_error("write", journal_path_);
    return false;
  }
  // The rename put another file under the journal's name, while the lock was on the one it
  // replaced. The new file has to be opened and locked in its turn.
  close(journal_fd_);
  return lock_journal(0, error);
}

bool Report::create(std::string* error) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *error = sys_error("write", path_);
    return false;
  }
  // ftruncate does not move the descriptor's position. It is still 0, as nothing has been read or
  // written through this descriptor, so the head lands at the start.
  if (ftruncate(journal_fd_, 0) != 0) {
    *error = sys_error("write", journal_path_);
    return false;
  }
  if (!write_all(journal_fd_, journal_head(), journal_path_, error)) return false;
  std::string header = header_of(format_);
  if (!write_all(fd_, header, path_, error)) return false;
  // The first file's rows begin here: at 39 for CSV and at 0 for JSON Lines, which have no header.
  size_ = header_size_ = static_cast<int64_t>(header.size());
  return true;
}

bool Report::reopen(std::string* error) {
  std::vector<std::pair<int64_t, std::string>> journal;
  if (!read_journal(journal_path_, &journal)) {
    *error = sys_error("read", journal_path_);
    return false;
  }
  // Rows of two decoders in one report could not be told apart.
  if (DtmfDecoder made = dtmf_decoder_of(path_); made != dtmf_) {
    *error = "cannot resume: " + path_ + " holds " + dtmf_rows_of(made);
    return false;
  }
  if (CtcssDecoder made = ctcss_decoder_of(path_); made != ctcss_) {
    *error = "cannot resume: " + path_ + " holds " + ctcss_rows_of(made);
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
  // JSON Lines have no header: a report in that form is empty or starts with a row.
  std::string head(std::max<size_t>(header.size(), 1), '\0');
  ssize_t got = pread(fd_, head.data(), head.size(), 0);
  bool in_form = format_ == Format::Csv ? got == static_cast<ssize_t>(head.size()) && head == header
                                        : got == 0 || (got == 1 && head[0] == '{');
  if (!in_form) {
    *error = "cannot resume: " + path_ + " is not a report in the form asked for (" +
             (format_ == Format::Csv ? "--format csv" : "--format jsonl") + ")";
    return false;
  }
  // With no file recorded, everything after the header counts as unfinished.
  int64_t end = journal.empty() ? header_size_ : journal.back().first;
  if (st.st_size < end) {
    *error = "cannot resume: " + path_ + " is shorter than its journal says";
    return false;
  }
  std::string body(static_cast<size_t>(end), '\0');
  if (pread(fd_, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size())) {
    *error = sys_error("read", path_);
    return false;
  }
  int64_t begin = header_size_;
  // Each slice runs from the previous recorded size to this one. With a 39-byte header and sizes
  // 139 and 139, the first file owns bytes 39 to 138 and the second finished without rows, which
  // is valid. Sizes may not go down, and the last one is the end of body, so an earlier size
  // beyond that end fails the check at a later entry.
  for (auto& [size, file] : journal) {
    std::string rows = size >= begin ? body.substr(static_cast<size_t>(begin), static_cast<size_t>(size - begin)) : "";
    if (size < begin || (!rows.empty() && rows.rfind(row_start(file, format_), 0) != 0)) {
      *error = "cannot resume: " + path_ + " does not match its journal " + journal_path_;
      return false;
    }
    RowCount kinds = kinds_of(rows, format_);
    // Replaying in journal order lets a later entry for the same file replace the earlier one, as
    // it did when the rows were added.
    remember({size, file, file_key(file), kinds.rows, kinds.errors, kinds.first_error}, nullptr);
    begin = size;
  }
  // What follows the last file the journal knows belongs to a file that did not finish.
  if (ftruncate(fd_, end) != 0 || lseek(fd_, end, SEEK_SET) < 0) {
    *error = sys_error("write", path_);
    return false;
  }
  size_ = end;
  // The journal is written anew from the entries, because a last line cut short would otherwise
  // run together with the next one added.
  std::string lines = journal_head();
  for (const Entry& e : entries_) lines += journal_line(e.end, e.file);
  if (ftruncate(journal_fd_, 0) != 0) {
    *error = sys_error("write", journal_path_);
    return false;
  }
  return write_all(journal_fd_, lines, journal_path_, error);
}

// The index stored is that of the entry about to be pushed. An entry that is replaced stays in
// entries_ with a mark, because its end is still where the next file's rows begin in the report.
void Report::remember(Entry entry, bool* replaced) {
  auto [it, fresh] = latest_.emplace(entry.key, entries_.size());
  if (!fresh) {
    entries_[it->second].replaced = true;
    it->second = entries_.size();
  }
  if (replaced) *replaced = !fresh;
  entries_.push_back(std::move(entry));
}

// The pointer is into entries_, so it holds only until the next remember.
const Report::Entry* Report::live(const std::string& file) const {
  auto it = latest_.find(file_key(file));
  return it == latest_.end() ? nullptr : &entries_[it->second];
}

bool Report::failed_before(const std::string& file) const {
  const Entry* e = live(file);
  // The test for rows keeps a file that finished with none, meaning nothing was detected, from
  // being taken for a failed one.
  return e && e->rows > 0 && e->errors == e->rows;
}

// A file with three rows of which one is an error is held and not decoded again, though failed()
// still lists it.
bool Report::holds(const std::string& file) const { return live(file) && !failed_before(file); }

size_t Report::files() const { return latest_.size(); }

std::vector<std::pair<std::string, std::string>> Report::failed() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Entry& e : entries_) {
    if (!e.replaced && e.errors > 0) out.emplace_back(e.file, e.first_error);
  }
  return out;
}

// Text alone has to be parsed to find its rows and errors. The overload with Rows brings its
// counts along and skips that.
bool Report::add(const std::string& file, const std::string& rows, std::string* error, bool* replaced) {
  return add_counted(file, rows, kinds_of(rows, format_), error, replaced);
}

bool Report::add(const std::string& file, const Rows& rows, std::string* error, bool* replaced) {
  return add_counted(file, rows.text, rows.count, error, replaced);
}

bool Report::add_counted(const std::string& file, const std::string& rows, const RowCount& count, std::string* error,
                         bool* replaced) {
  // Rows first, journal second: a kill between the two leaves rows after the last recorded size,
  // and reopen cuts them off. The other way round, the journal would vouch for rows that may be
  // missing.
  if (!write_all(fd_, rows, path_, error)) return false;
  size_ += static_cast<int64_t>(rows.size());
  remember({size_, file, file_key(file), count.rows, count.errors, count.first_error}, replaced);
  return write_all(journal_fd_, journal_line(size_, file), journal_path_, error);
}

bool Report::replace_files(const std::string& body, const std::string& journal, std::string* error) {
  std::string report_temp = path_ + ".tmp";
  std::string journal_temp = journal_path_ + ".tmp";
  // An empty error further down shows that the rename failed, since write_temp sets its own
  // reason.
  error->clear();
  auto write_temp = [&](const std::string& name, const std::string& bytes) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = sys_error("write", name);
      return false;
    }
    bool written = write_all(fd, bytes, name, error);
    close(fd);
    return written;
  };
  // The order matters to finish_interrupted_sort: the report temp is complete before a journal
  // temp exists, so a journal temp on its own can only mean that the report was already renamed.
  if (!write_temp(report_temp, body) || !write_temp(journal_temp, journal) ||
      std::rename(report_temp.c_str(), path_.c_str()) != 0) {
    if (error->empty()) *error = sys_error("write", path_);
    // The journal temp goes first here as well, for the same reason.
    unlink(journal_temp.c_str());
    unlink(report_temp.c_str());
    return false;
  }
  // Puts the report's rename on disk before the journal's is made. The reverse would pair a new
  // journal with the old report, whose slices differ.
  sync_folder_of(path_);
  if (std::rename(journal_temp.c_str(), journal_path_.c_str()) != 0) {
    *error = sys_error("write", journal_path_);  // the next batch on the report finishes the rename
    return false;
  }
  sync_folder_of(path_);
  return true;
}

bool Report::put_in_order(const std::vector<std::string>& order, std::string* error) {
  std::map<std::string, size_t> rank;
  // emplace keeps the first position when a file is named twice.
  for (size_t i = 0; i < order.size(); ++i) rank.emplace(file_key(order[i]), i);
  std::vector<size_t> sorted;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].replaced) sorted.push_back(i);
  }
  auto rank_of = [&](size_t i) {
    auto it = rank.find(entries_[i].key);
    // Files not named share one rank past the end, and the stable sort leaves them in their
    // present order.
    return it == rank.end() ? order.size() : it->second;
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return rank_of(a) < rank_of(b); });
  // Nothing is rewritten when no entry was replaced and each is already in its place.
  bool in_order = sorted.size() == entries_.size();
  for (size_t i = 0; in_order && i < sorted.size(); ++i) in_order = sorted[i] == i;
  if (in_order) return true;

  bool ok = false;
  std::string old = read_bytes(path_, &ok);
  if (!ok || static_cast<int64_t>(old.size()) < size_) {
    *error = sys_error("read", path_);
    return false;
  }
  std::string body = old.substr(0, static_cast<size_t>(header_size_));
  std::string journal = journal_head();
  std::vector<Entry> entries;
  for (size_t i : sorted) {
    // The slice starts where the entry before it in the old report ends, even if that entry was
    // replaced. With a 39-byte header and ends 139 and 239, swapping the files copies bytes 139 to
    // 238 first and records 139, then bytes 39 to 138 and records 239.
    int64_t begin = i == 0 ? header_size_ : entries_[i - 1].end;
    body += old.substr(static_cast<size_t>(begin), static_cast<size_t>(entries_[i].end - begin));
    entries.push_back(entries_[i]);
    entries.back().end = static_cast<int64_t>(body.size());
    journal += journal_line(entries.back().end, entries.back().file);
  }
  if (!replace_files(body, journal, error)) return false;
  entries_.clear();
  latest_.clear();
  // Only now, with both files replaced, does the memory follow; a failure above leaves the entries
  // as they were.
  for (Entry& e : entries) remember(std::move(e), nullptr);
  return true;
}

bool Report::add_part(const std::string& part, std::vector<std::string>* repeated, std::string* error) {
  std::vector<std::pair<int64_t, std::string>> journal;
  bool ok = false;
  std::string bytes = read_bytes(part, &ok);
  if (!ok) {
    *error = sys_error("read", part);
    return false;
  }
  std::string header = header_of(format_);
  // The JSON Lines header is empty and so matches any bytes, hence the separate test for a CSV
  // header.
  if (bytes.compare(0, header.size(), header) != 0 || (format_ == Format::Jsonl && bytes.rfind(CSV_HEADER, 0) == 0)) {
    *error = part + (format_ == Format::Csv ? " is not a CSV report (JSON Lines parts merge with --format jsonl)"
                                            : " is not a JSON Lines report");
    return false;
  }
  // Unlike reopen, which cuts off a tail, a part has to end exactly at its last recorded size.
  if (!read_journal(part + ".journal", &journal) || journal.empty() ||
      journal.back().first != static_cast<int64_t>(bytes.size())) {
    *error = part + " is not finished (its journal does not cover it)";
    return false;
  }
  if (DtmfDecoder made = dtmf_decoder_of(part); made != dtmf_) {
    *error = part + " holds " + dtmf_rows_of(made) + ", the report " +
             (dtmf_ == DtmfDecoder::Receiver ? "the receiver's" : "the program's");
    return false;
  }
  if (CtcssDecoder made = ctcss_decoder_of(part); made != ctcss_) {
    *error = part + " holds " + ctcss_rows_of(made) + ", the report " +
             (ctcss_ == CtcssDecoder::Receiver ? "the receiver's" : "the program's");
    return false;
  }
  int64_t begin = static_cast<int64_t>(header.size());
  // The same slicing as in reopen, but every end is checked against the part's size before its
  // bytes are taken.
  for (auto& [end, file] : journal) {
    std::string rows = end >= begin && end <= static_cast<int64_t>(bytes.size())
                           ? bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin))
                           : "";
    if (end < begin || end > static_cast<int64_t>(bytes.size()) ||
        (!rows.empty() && rows.rfind(row_start(file, format_), 0) != 0)) {
      *error = part + ": its journal does not match it";
      return false;
    }
    bool replaced = false;
    // Each file goes in as a normal add, synced and journalled, so files before a mismatch are
    // already in the report when this returns false.
    if (!add(file, rows, error, &replaced)) return false;
    // This also catches a file that appears twice within the same part.
    if (replaced) repeated->push_back(file);
    begin = end;
  }
  return true;
}

}  // namespace batch
