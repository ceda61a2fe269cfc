#include "platform/host/batch/batch.h"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>

#include "platform/host/batch/archive.h"
#include "platform/host/batch/jobs_file.h"
#include "platform/host/batch/options.h"
#include "platform/host/batch/progress.h"
#include "platform/host/batch/report.h"
#include "platform/host/batch/scratch_folder.h"
#include "platform/host/batch/start_time.h"
#include "platform/host/batch/worker.h"
#include "platform/host/usage.h"

extern char** environ;

namespace batch {

namespace {

namespace fs = std::filesystem;

// 2 means the command stopped before a run began; 3 (input lost or faulty) and 4 (report not
// written) are noted along the way, and the first noted is returned.
constexpr int EXIT_CONFIG = 2;
constexpr int EXIT_INPUT = 3;
constexpr int EXIT_OUTPUT = 4;

volatile sig_atomic_t g_signal = 0;

void on_signal(int number) { g_signal = number; }

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;  // no SA_RESTART: poll returns at once
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int fail(int status, const std::string& why) {
  std::fprintf(stderr, "tonescan batch: %s\n", why.c_str());
  return status;
}

int cores() {
  cpu_set_t set;
  // The affinity mask counts the cores this process may use: one confined to 4 of 64 gets 4 and
  // not 64.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

std::string still_a_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "cannot read: " + std::string(std::strerror(errno)) + " (since the batch began)";
  if (!S_ISREG(st.st_mode)) return "not a regular file (since the batch began)";
  return {};
}

struct FileJob {
  std::string path;
  double duration = 0.0;  // as probed, or once its runs have ended, as far as they got
  bool length_known = true;
  double played = 0.0;
  std::optional<double> start;
  int runs_left = 0;
  std::vector<Detection> detections;
  std::vector<std::string> errors;
};

// file indexes Batch::jobs_, which is not resized once runs have started.
struct Running {
  std::unique_ptr<Worker> worker;
  size_t file;
};

// Rows in the order of the recording; digits less than `gap` apart form one sequence.
Rows rows_of(FileJob& job, double gap, Format format, Tally* tally) {
  auto earlier = [](const Detection& a, const Detection& b) {
    return a.start != b.start ? a.start < b.start : a.kind < b.kind;
  };
  // One run's detections come in order: only two runs' need sorting.
  if (!std::is_sorted(job.detections.begin(), job.detections.end(), earlier))
    std::stable_sort(job.detections.begin(), job.detections.end(), earlier);
  Rows rows;
  rows.text.reserve((job.detections.size() + job.errors.size()) * (job.path.size() + 64));
  Row row{job.path, {}, "", "", "", 0};
  int sequence = 0;
  double last_end = 0.0;
  for (const Detection& d : job.detections) {
    row.offset = d.start;
    if (job.start) row.time = wall_time(*job.start, d.start);
    row.value = d.value;
    if (d.kind == Kind::Dtmf) {
      if (sequence == 0 || d.start - last_end >= gap) ++sequence;
      last_end = d.end;
      row.kind = "dtmf";
      row.sequence = sequence;
      ++tally->dtmf;
    } else {
      row.kind = "ctcss";
      row.sequence = 0;
      ++tally->ctcss;
    }
    append_row(row, format, &rows);
  }
  for (const std::string& why : job.errors) append_row(Row{job.path, {}, "", "error", why, 0}, format, &rows);
  return rows;
}

class Batch {
 public:
  Batch(const Options& o, const host::HostConfig& machine, std::string settings, host::Session::Program program)
      : o_(o),
        machine_(machine),
        settings_(std::move(settings)),
        program_(program),
        progress_(isatty(STDERR_FILENO) != 0) {}

  int run(const std::vector<std::string>& files, const std::vector<SkippedFolder>& skipped);

 private:
  std::vector<Kind> modes() const {
    if (o_.modes == Modes::Both) return {Kind::Dtmf, Kind::Ctcss};
    return {o_.modes == Modes::Dtmf ? Kind::Dtmf : Kind::Ctcss};
  }
  void prepare(const std::vector<std::string>& files);
  void start_runs();
  void take_reports();
  void stop_stalled();
  void end_run(size_t running, const std::string& why);
  void run_ended(size_t file, const std::string& why);
  void file_ended(FileJob& job);
  void count_progress();
  void first_status(int status) {
    if (status_ == 0) status_ = status;
  }

  Options o_;
  host::HostConfig machine_;
  std::string settings_;
  host::Session::Program program_;
  Report report_;
  Progress progress_;
  Tally tally_;
  // Declared before running_, so it is destroyed after any workers left there, which were started
  // with its path.
  ScratchFolder scratch_;
  std::vector<FileJob> jobs_;
  std::vector<std::pair<size_t, Kind>> queue_;  // runs not yet started, the next at the back
  std::vector<Running> running_;
  int status_ = 0;
  bool report_failed_ = false;
};

void Batch::prepare(const std::vector<std::string>& files) {
  size_t runs = modes().size();
  for (const std::string& path : files) {
    if (report_.holds(path)) {
      ++tally_.skipped;
      continue;
    }
    if (report_.failed_before(path)) ++tally_.retried;
    FileJob job;
    job.path = path;
    Probe probe = probe_file(path);
    job.duration = probe.duration;
    if (!probe.error.empty()) job.errors.push_back(probe.error);
    if (!o_.name_time.empty()) job.start = start_from_name(path, o_.name_time);
    job.length_known = probe.length_known;
    if (!job.start && o_.mtime_start && probe.error.empty() && job.length_known)
      job.start = start_from_mtime(path, job.duration);
    job.runs_left = probe.error.empty() ? static_cast<int>(runs) : 0;
    tally_.audio_total += job.duration;
    jobs_.push_back(std::move(job));
  }
  tally_.files = jobs_.size();
  for (size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].runs_left == 0) continue;
    for (Kind mode : modes()) queue_.emplace_back(i, mode);
  }
  // The longest recordings first, so the last to finish is not a long one started late.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [&](const auto& a, const auto& b) { return jobs_[a.first].duration < jobs_[b.first].duration; });
}

void Batch::start_runs() {
  size_t limit = static_cast<size_t>(o_.jobs > 0 ? o_.jobs : cores());
  while (running_.size() < limit && !queue_.empty() && !report_failed_) {
    auto [file, mode] = queue_.back();
    queue_.pop_back();
    // Probed at the start, a file may since have been swapped for a FIFO, whose run would wait
    // for a writer until the stall limit.
    if (std::string changed = still_a_file(jobs_[file].path); !changed.empty()) {
      run_ended(file, changed);
      continue;
    }
    RunSpec task{jobs_[file].path, mode, o_.dtmf, o_.ctcss, jobs_[file].duration, machine_, o_.switches, settings_, program_};
    std::string why;
    std::unique_ptr<Worker> worker = Worker::start(task, scratch_.path(), &why);
    if (!worker) {
      run_ended(file, why);
      continue;
    }
    running_.push_back({std::move(worker), file});
  }
}

void Batch::take_reports() {
  std::vector<pollfd> fds;
  for (const Running& r : running_) fds.push_back({r.worker->fd(), POLLIN, 0});
  // The 250 ms limit lets the stall check and the progress line go on when no worker reports; a
  // signal also ends the wait.
  if (poll(fds.data(), fds.size(), 250) <= 0) return;
  // fds[i] belongs to running_[i]. end_run() erases its entry and shifts the later ones, so going
  // backwards keeps the indexes still to come valid.
  for (size_t i = fds.size(); i-- > 0;) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (running_[i].worker->read_reports()) continue;
    end_run(i, running_[i].worker->finish());
  }
}

// Fast runs always end; one that gets no further for so long has hung (or been stopped).
void Batch::stop_stalled() {
  if (o_.stall_limit <= 0) return;
  for (size_t i = running_.size(); i-- > 0;) {
    if (running_[i].worker->still_for() < o_.stall_limit) continue;
    running_[i].worker->stop();
    char why[80];
    std::snprintf(why, sizeof why, "run stopped: no progress for %g s", o_.stall_limit);
    end_run(i, why);
  }
}

void Batch::end_run(size_t running, const std::string& why) {
  Running& r = running_[running];
  FileJob& job = jobs_[r.file];
  std::vector<Detection> found = r.worker->take_detections();
  if (job.detections.empty()) job.detections = std::move(found);
  else job.detections.insert(job.detections.end(), std::make_move_iterator(found.begin()),
                             std::make_move_iterator(found.end()));
  job.played = std::max(job.played, r.worker->played());
  size_t file = r.file;
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(running));
  run_ended(file, why);
}

void Batch::run_ended(size_t file, const std::string& why) {
  FileJob& job = jobs_[file];
  // A fault of the file itself fails each mode's run alike: one row tells it.
  bool told = std::find(job.errors.begin(), job.errors.end(), why) != job.errors.end();
  if (!why.empty() && !told) job.errors.push_back(why);
  if (--job.runs_left == 0) file_ended(job);
}

void Batch::file_ended(FileJob& job) {
  ++tally_.files_done;
  if (!job.length_known) {
    job.duration = job.played;
    if (!job.start && o_.mtime_start) job.start = start_from_mtime(job.path, job.duration);
  }
  tally_.audio_done += job.duration;
  if (!job.errors.empty()) {
    tally_.failed.emplace_back(job.path, job.errors.front());
    first_status(EXIT_INPUT);
  }
  std::string why;
  if (report_failed_ || report_.add(job.path, rows_of(job, o_.sequence_gap, o_.format, &tally_), &why)) return;
  report_failed_ = true;
  status_ = EXIT_OUTPUT;  // above a file's failure: the report itself is wrong
  progress_.erase();
  std::fprintf(stderr, "tonescan batch: %s\n", why.c_str());
}

void Batch::count_progress() {
  double runs = static_cast<double>(modes().size());
  double done = 0.0;
  for (const FileJob& job : jobs_) {
    if (job.runs_left == 0) done += job.duration;
  }
  for (const Running& r : running_) {
    const FileJob& job = jobs_[r.file];
    done += (job.length_known ? std::min(r.worker->played(), job.duration) : r.worker->played()) / runs;
  }
  tally_.audio_done = done;
  progress_.show(tally_);
}

// Resumed with paths that name none of the files the report holds, the batch would decode them
// all again and append them.
bool matches_journal(const Report& report, const std::vector<std::string>& files) {
  if (report.files() == 0) return true;
  return std::any_of(files.begin(), files.end(),
                     [&](const std::string& f) { return report.holds(f) || report.failed_before(f); });
}

int Batch::run(const std::vector<std::string>& files, const std::vector<SkippedFolder>& skipped) {
  std::string why;
  // The scratch folder first: a batch that cannot run leaves the report as it was.
  if (!scratch_.make(&why)) return fail(EXIT_CONFIG, why);
  if (!report_.open(o_.report, o_.format, o_.resume, &why, o_.dtmf, o_.ctcss)) return fail(EXIT_CONFIG, why);
  if (o_.modes != Modes::Ctcss) tally_.dtmf_by = o_.dtmf == DtmfDecoder::Receiver ? "the receiver" : "the program";
  if (o_.modes != Modes::Dtmf) tally_.ctcss_by = o_.ctcss == CtcssDecoder::Receiver ? "the receiver" : "the program";
  if (o_.resume && !matches_journal(report_, files)) {
    return fail(EXIT_CONFIG, "cannot resume: none of the files to decode is among the " +
                                 std::to_string(report_.files()) + " in the journal of " + o_.report +
                                 " (name them as the first batch did)");
  }
  for (const SkippedFolder& s : skipped) {
    tally_.folders.emplace_back(s.folder, s.why);
    if (s.lost) first_status(EXIT_INPUT);
  }
  catch_signals();
  prepare(files);
  for (FileJob& job : jobs_) {
    if (job.runs_left == 0) file_ended(job);
  }
  while ((!queue_.empty() || !running_.empty()) && g_signal == 0) {
    start_runs();
    if (running_.empty()) break;
    take_reports();
    stop_stalled();
    count_progress();
  }
  running_.clear();  // an interrupted batch: the files in progress are left to --resume
  progress_.erase();
  bool interrupted = g_signal != 0;
  if (!interrupted && !report_failed_ && !report_.put_in_order(files, &why)) {
    std::fprintf(stderr, "tonescan batch: %s\n", why.c_str());
    status_ = EXIT_OUTPUT;  // above a file's failure: the report itself is wrong
  }
  // The status tells of every error row the report holds, those kept from an earlier batch too.
  if (!report_failed_) tally_.failed = report_.failed();
  if (!tally_.failed.empty()) first_status(EXIT_INPUT);
  std::fputs(summary(tally_, progress_.elapsed(), o_.report, interrupted).c_str(), stdout);
  std::fflush(stdout);
  return interrupted ? 128 + g_signal : status_;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Each part once, and never the report or its journal: reading the report back doubles every row,
// and writing over a part destroys it.
bool parts_to_merge(const Options& o, std::vector<std::string>* parts, std::string* error) {
  struct stat report {}, journal {};
  bool report_there = stat(o.report.c_str(), &report) == 0;
  bool journal_there = stat((o.report + ".journal").c_str(), &journal) == 0;
  std::vector<struct stat> seen;
  for (const std::string& part : o.paths) {
    struct stat st {};
    if (stat(part.c_str(), &st) != 0) {
      parts->push_back(part);  // add_part names the fault
      continue;
    }
    if ((report_there && same_file(st, report)) || (journal_there && same_file(st, journal))) {
      *error = "-o " + o.report + " is one of the parts: the merge would write over it";
      return false;
    }
    if (std::any_of(seen.begin(), seen.end(), [&](const struct stat& s) { return same_file(s, st); })) {
      std::fprintf(stderr, "tonescan batch: %s is named twice: merged once\n", part.c_str());
      continue;
    }
    seen.push_back(st);
    parts->push_back(part);
  }
  return true;
}

// The report's DTMF and CTCSS rows are the first part's decoders' (of the first part there is);
// a part of another one is refused.
std::string first_part(const std::vector<std::string>& parts) {
  std::error_code ec;
  for (const std::string& part : parts) {
    if (fs::exists(part + ".journal", ec)) return part;
  }
  return {};
}

int merge(const Options& o) {
  std::vector<std::string> parts;
  std::string why;
  if (!parts_to_merge(o, &parts, &why)) return fail(EXIT_CONFIG, why);
  Report report;
  std::string first = first_part(parts);
  DtmfDecoder dtmf = first.empty() ? DtmfDecoder::Receiver : dtmf_decoder_of(first);
  CtcssDecoder ctcss = first.empty() ? CtcssDecoder::Receiver : ctcss_decoder_of(first);
  if (!report.open(o.report, o.format, false, &why, dtmf, ctcss)) return fail(EXIT_CONFIG, why);
  int status = 0;
  for (const std::string& part : parts) {
    std::vector<std::string> repeated;
    bool added = report.add_part(part, &repeated, &why);
    for (const std::string& file : repeated) {
      std::fprintf(stderr, "tonescan batch: %s: %s was in an earlier part too: the rows of this one are kept\n",
                   part.c_str(), file.c_str());
    }
    if (added) continue;
    std::fprintf(stderr, "tonescan batch: %s\n", why.c_str());
    if (status == 0) status = EXIT_INPUT;
  }
  // A job that never ran, or failed before writing, leaves no part: the recording would be lost
  // from the report without a word.
  for (const std::string& missing : missing_parts(parts)) {
    std::fprintf(stderr, "tonescan batch: missing part %s: its job has not written it\n", missing.c_str());
    if (status == 0) status = EXIT_INPUT;
  }
  if (!report.put_in_order({}, &why)) return fail(EXIT_OUTPUT, why);
  auto failed = report.failed();
  if (!failed.empty() && status == 0) status = EXIT_INPUT;
  std::fputs(merge_summary(report.files(), parts.size(), failed, o.report).c_str(), stdout);
  return status;
}

// The report would replace a recording it is to hold the rows of.
bool report_is_an_input(const Options& o, const std::vector<std::string>& files, std::string* error) {
  struct stat report {};
  if (stat(o.report.c_str(), &report) != 0) return false;
  for (const std::string& file : files) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !same_file(st, report)) continue;
    *error = "-o " + o.report + " is one of the files to decode: the report would write over it";
    return true;
  }
  return false;
}

// The program's settings: the file named, else tonescan.ini here if there is one.
bool settings_file(const Options& o, std::string* settings, std::string* error) {
  std::error_code ec;
  std::string name = o.settings.empty() ? "tonescan.ini" : o.settings;
  if (!fs::is_regular_file(name, ec)) {
    // A missing tonescan.ini is no error and leaves settings empty; a file named in the options
    // has to exist.
    if (o.settings.empty()) return true;
    *error = "--settings: cannot read " + o.settings;
    return false;
  }
  *settings = fs::absolute(name, ec).string();
  return true;
}

// Where no summary follows: the folders left out, on standard error; the status says if any were lost.
int tell_skipped(const std::vector<SkippedFolder>& skipped) {
  int status = 0;
  for (const SkippedFolder& s : skipped) {
    std::fprintf(stderr, "tonescan batch: left out %s: %s\n", s.folder.c_str(), s.why.c_str());
    if (s.lost) status = EXIT_INPUT;
  }
  return status;
}

}  // namespace

int batch_main(int argc, char** argv, host::Session::Program program) {
  Options o;
  std::string why;
  if (!parse_options(argc - 1, argv + 1, &o, &why)) return fail(EXIT_CONFIG, why);
  if (o.help) {
    std::fputs(batch_usage(), stdout);
    return 0;
  }
  if (o.merge) return merge(o);
  host::HostConfig machine;
  if (!host::parse_host_config(std::getenv, &machine, &why)) return fail(EXIT_CONFIG, why);
  std::string settings;
  if (!settings_file(o, &settings, &why)) return fail(EXIT_CONFIG, why);
  std::vector<std::string> files;
  std::vector<SkippedFolder> skipped;
  if (!collect_files(o.paths, &files, &skipped, &why)) return fail(EXIT_CONFIG, why);
  if (files.empty()) {
    tell_skipped(skipped);
    return fail(EXIT_CONFIG, "no audio files found");
  }
  if (report_is_an_input(o, files, &why)) return fail(EXIT_CONFIG, why);
  if (!o.jobs_file.empty()) {
    if (!write_jobs_file(o, settings, files)) return EXIT_CONFIG;
    return tell_skipped(skipped);
  }
  Batch batch(o, machine, settings, program);
  return batch.run(files, skipped);
}

}  // namespace batch
