#include "platform/host/batch/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/batch/scratch_folder.h"
#include "platform/host/batch/worker_message.h"
#include "platform/host/key_script.h"
#include "platform/host/receiver/ctcss_receiver.h"
#include "platform/host/receiver/dtmf_receiver.h"
#include "platform/host/receiver/recording_scan.h"
#include "platform/host/session.h"

extern char** environ;

namespace batch {

namespace {

constexpr int REPORT_FD = 3;
constexpr const char* LOG_NAME = "tonescan.log";

// The mode key, then the log key, both before the first block.
host::KeyScript mode_keys(Kind mode) {
  host::KeyScript keys;
  for (char c : {mode == Kind::Dtmf ? 'd' : 't', 'g'}) {
    auto [scan, ch] = host::pc_key_for_char(static_cast<unsigned char>(c));
    keys.add({0, false, scan, ch, 0, 1});
  }
  return keys;
}

// The file keeps its extension (some formats are known only by it); the link keeps blanks and
// other characters of the real name out of TONESCAN_INPUT.
std::string link_name(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  bool plain = ext.size() > 1 && ext.size() <= 9;
  for (size_t i = 1; plain && i < ext.size(); ++i) plain = std::isalnum(static_cast<unsigned char>(ext[i])) != 0;
  return plain ? "input" + ext : "input";
}

// Reports wait here and go down the pipe 16 KB at a time, or once the last went 100 ms ago: a
// write (and a formatted write's look at the pipe) for each digit cost the run a third more, on
// both sides of the pipe, and each write wakes the batch.
constexpr size_t REPORT_BATCH = 16384;
constexpr auto REPORT_DELAY = std::chrono::milliseconds(100);
std::string waiting_reports;
std::chrono::steady_clock::time_point reports_sent;

void send_reports() {
  size_t sent = 0;
  while (sent < waiting_reports.size()) {
    ssize_t n = write(REPORT_FD, waiting_reports.data() + sent, waiting_reports.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  waiting_reports.clear();
  reports_sent = std::chrono::steady_clock::now();
}

// A report just appended goes now if enough wait, or the last went long enough ago.
void reported() {
  if (waiting_reports.size() >= REPORT_BATCH || std::chrono::steady_clock::now() - reports_sent >= REPORT_DELAY)
    send_reports();
}

void send(const Detection& d) {
  append_found(waiting_reports, d);
  reported();
}

void send_played(double seconds) {
  append_played(waiting_reports, seconds);
  reported();
}

// A receiver of the host over the file, reporting as a run of the program does; a file that
// cannot be read on ends it as it ends the program's run, with the same words.
[[noreturn]] void run_receiver(receiver::ToneReceiver& listener, Kind kind, const std::string& link) {
  auto send_all = [kind](const std::vector<receiver::Heard>& heard) {
    for (const receiver::Heard& h : heard) send({kind, h.value, h.start, h.end});
  };
  receiver::ScanResult scan = receiver::scan_recording(link, {&listener}, [&](double seconds) {
    send_all(listener.take());
    send_played(seconds);
  });
  send_all(scan.heard[0]);
  send_reports();
  if (scan.error.empty()) _exit(0);
  std::fprintf(stderr, "tonescan: %s\n", scan.error.c_str());
  std::fflush(stderr);
  _exit(3);
}

[[noreturn]] void run_child(const RunSpec& run, const std::string& scratch, const std::string& link, int report_fd,
                           pid_t parent) {
  setpgid(0, 0);  // a Ctrl-C at the terminal is the batch's to handle
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // a batch that is killed leaves no run behind
  if (getppid() != parent) _exit(127);
  int in = open("/dev/null", O_RDONLY);
  int out = open((scratch + "/output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open((scratch + "/errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0 || chdir(scratch.c_str()) != 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  dup2(report_fd, REPORT_FD);
  close_range(REPORT_FD + 1, ~0U, 0);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  if (run.mode == Kind::Dtmf && run.dtmf == DtmfDecoder::Receiver) {
    receiver::DtmfReceiver dtmf;
    run_receiver(dtmf, Kind::Dtmf, link);
  }
  if (run.mode == Kind::Ctcss && run.ctcss == CtcssDecoder::Receiver) {
    receiver::CtcssReceiver ctcss;
    run_receiver(ctcss, Kind::Ctcss, link);
  }

  host::HostConfig config = run.machine;
  config.pacing = pc::Pacing::Fast;
  config.display = host::DisplayChoice::None;
  config.input = "file:" + link;
  config.output = "none";
  config.screenshot.clear();
  config.trace.clear();
  config.clock.reset();
  config.keys = mode_keys(run.mode);
  config.has_keys = true;

  int code = 0;
  {
    host::Session session(config);
    std::string error;
    if (!session.prepare(&error)) {
      std::fprintf(stderr, "tonescan: %s\n", error.c_str());
      _exit(2);
    }
    DetectionReader reader(send);
    session.set_observer({[&reader](const char* name, std::string_view text, double block_start) {
                            if (strcasecmp(name, LOG_NAME) == 0) reader.feed(text, block_start);
                          },
                          send_played});
    std::vector<std::string> args{"tonescan"};
    args.insert(args.end(), run.switches.begin(), run.switches.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    code = session.run(run.program, static_cast<int>(args.size()), argv.data(), environ);
    reader.finish(run.duration);
  }
  send_reports();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// Why a run failed, for the error row: the host's complaints on standard error (not the notice
// that a fast run has ended, which every run gives), else the program's first line of console text.
std::string first_words(const std::string& scratch) {
  constexpr std::string_view PREFIX = "tonescan: ";
  constexpr std::string_view NOTICE = ": the run ends";
  for (const char* name : {"/errors", "/output"}) {
    std::ifstream in(scratch + name);
    std::string line;
    while (std::getline(in, line)) {
      // The search starts before the last character, so a final return is not taken for a rewrite:
      // "10%\rdone\r" gives "done".
      size_t cr = line.rfind('\r', line.size() > 1 ? line.size() - 2 : 0);  // a line rewritten in place
      if (cr != std::string::npos && cr + 1 < line.size()) line = line.substr(cr + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      bool notice = line.size() >= NOTICE.size() && line.compare(line.size() - NOTICE.size(), NOTICE.size(), NOTICE) == 0;
      if (notice) continue;
      if (line.compare(0, PREFIX.size(), PREFIX) == 0) line.erase(0, PREFIX.size());
      if (!line.empty()) return line;
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<Worker> Worker::start(const RunSpec& run, const std::string& scratch_root, std::string* error) {
  std::unique_ptr<Worker> w(new Worker());
  std::string pattern = scratch_root + "/run-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *error = "cannot make a scratch folder in " + scratch_root + ": " + std::strerror(errno);
    return nullptr;
  }
  // Set at once, so that on the early returns below the destructor removes the folder.
  w->scratch_ = pattern;
  w->path_ = run.path;
  w->link_ = link_name(run.path);
  std::error_code ec;
  // A relative link target is looked up from the link's own folder, so the path is made absolute
  // first.
  std::filesystem::path target = std::filesystem::absolute(run.path, ec);
  if (!ec) std::filesystem::create_symlink(target, w->scratch_ + "/" + w->link_, ec);
  if (!ec && !run.settings.empty()) std::filesystem::create_symlink(run.settings, w->scratch_ + "/tonescan.ini", ec);
  int fds[2];
  if (ec || pipe2(fds, O_CLOEXEC) != 0) {
    *error = "cannot prepare the run: " + (ec ? ec.message() : std::string(std::strerror(errno)));
    return nullptr;
  }
  // Text still buffered at the fork would be copied into the child and written a second time by
  // its flush.
  std::fflush(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("cannot start a worker: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  if (pid == 0) run_child(run, w->scratch_, w->link_, fds[1], parent);
  // While the batch held this end open the pipe would never report its end, and finish would wait
  // for good.
  close(fds[1]);
  w->pid_ = pid;
  w->fd_ = fds[0];
  return w;
}

Worker::~Worker() {
  stop();
  if (fd_ >= 0) close(fd_);
  std::error_code ignored;
  if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
}

void Worker::take_line(std::string_view line) {
  WorkerMessage m = parse_message(line);
  if (m.type == WorkerMessage::Type::Found) detections_.push_back(std::move(m.found));
  if (m.type != WorkerMessage::Type::Played) return;
  if (m.played > played_) moved_ = std::chrono::steady_clock::now();
  played_ = m.played;
}

double Worker::still_for() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - moved_).count();
}

bool Worker::read_reports() {
  char buffer[65536];  // what a pipe holds: all the run has sent, in one read
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  std::string_view text(pending_);
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string_view::npos; at = nl + 1) take_line(text.substr(at, nl - at));
  pending_.erase(0, at);
  return true;
}

std::string Worker::finish() {
  while (read_reports()) {
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string why = WIFEXITED(status) ? "run failed with exit status " + std::to_string(WEXITSTATUS(status))
                                      : "run ended by signal " + std::to_string(WTERMSIG(status));
  std::string words = first_words(scratch_);
  for (size_t at = words.find(link_); at != std::string::npos; at = words.find(link_, at + path_.size()))
    words.replace(at, link_.size(), path_);
  // A run that could not write its folder could not keep its complaint either.
  if (words.empty() && !has_room(scratch_)) {
    words = "its scratch folder " + scratch_ + " cannot be written: " + std::strerror(errno) + " (TMPDIR)";
  }
  return words.empty() ? why : why + ": " + words;
}

void Worker::stop() {
  // kill with -1 would signal every process it may reach, so a run not started or already reaped
  // is left alone.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace batch
