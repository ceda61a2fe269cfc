#include "platform/dos/dos.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos_host.h"
#include "platform/pc/machine.h"

namespace {

pc::Machine* g_machine = nullptr;
std::function<void(std::string_view)> g_console_sink;
std::vector<void (*)()> g_exit_handlers;
int (*g_break_handler)() = nullptr;
int g_pending_scan = -1;
bool g_polled_empty = false;
std::tm g_clock_start{};
uint32_t g_clock_ticks_at_start = 0;
int64_t g_clock_reloads_at_start = 0;

pc::Machine& machine() { return *g_machine; }

void console_write(std::string_view text) {
  if (g_console_sink) {
    g_console_sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

std::tm local_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Seconds on the time-of-day clock since the start, in whole timer periods. They are counted at
// the timer itself, as the AT's battery clock keeps time, not by the BIOS tick handler: a program
// that takes over interrupt 8 for a while (the dialler) would otherwise set the clock back by as
// long as it held it.
double clock_seconds() {
  int64_t periods = machine().pit.reloads() - g_clock_reloads_at_start;
  return static_cast<double>(periods) * 65536.0 / pc::PIT_HZ;
}

// The DOS clock: the start time plus the time of day that has passed since.
std::tm clock_now() {
  double seconds = clock_seconds();
  std::tm start = g_clock_start;
  std::time_t base = timegm(&start);
  std::time_t whole = base + static_cast<std::time_t>(seconds);
  std::tm now{};
  gmtime_r(&whole, &now);
  return now;
}

bool key_wait_hopeless(pc::Machine& m, pc::Nanos give_up) {
  if (!m.host()) return m.clock.now() >= give_up;
  return m.config().pacing == pc::Pacing::Realtime && m.host()->input_exhausted();
}

}  // namespace

pc::Memory* dos_memory = nullptr;

void dos_attach(pc::Machine* m) {
  g_machine = m;
  dos_memory = m ? &m->memory : nullptr;
  g_pending_scan = -1;
  if (!m) return;
  g_clock_start = local_now();
  g_clock_ticks_at_start = m->bios_ticks();
  g_clock_reloads_at_start = m->pit.reloads();
  m->set_break_handler([] {
    if (!g_break_handler || g_break_handler() == 0) dos_exit(1);
  });
}

pc::Machine& dos_machine() { return machine(); }

void dos_set_console_sink(std::function<void(std::string_view)> sink) { g_console_sink = std::move(sink); }

void dos_set_clock(const std::tm& start) {
  g_clock_start = start;
  if (!g_machine) return;
  g_clock_ticks_at_start = g_machine->bios_ticks();
  g_clock_reloads_at_start = g_machine->pit.reloads();
}

void dos_reset() {
  g_exit_handlers.clear();
  g_break_handler = nullptr;
  g_pending_scan = -1;
}

namespace {

// Runs the registered exit handlers once, last registered first, as the C runtime's exit does.
void run_exit_handlers() {
  std::vector<void (*)()> handlers;
  handlers.swap(g_exit_handlers);
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
}

}  // namespace

int dos_run(const std::function<int()>& fn) {
  try {
    return fn();
  } catch (const ProgramExit& e) {
    return e.code;
  }
}

// A return from the program's entry is an exit with its value, so the exit handlers run then
// too, as the C runtime's start-up code calls exit with what main returned.
int dos_run_program(const std::function<int()>& fn) {
  return dos_run([&] {
    int code = fn();
    run_exit_handlers();
    return code;
  });
}

uint8_t inportb(uint16_t port) { return machine().in(port); }
void outportb(uint16_t port, uint8_t value) { machine().out(port, value); }

void disable() { machine().cli(); }
void enable() { machine().sti(); }
bool interrupts_enabled() { return machine().interrupt_flag(); }

FarPtr getvect(int vector) { return machine().get_vector(vector); }
void setvect(int vector, FarPtr handler) { machine().set_vector(vector, handler); }
void setvect(int vector, InterruptHandler handler) { machine().set_vector(vector, machine().handler_address(handler)); }

FarPtr farmalloc(uint32_t bytes) { return machine().memory.far_alloc(bytes); }
void farfree(FarPtr p) { machine().memory.far_free(p); }
uint8_t* far_bytes(FarPtr p, uint32_t length) { return machine().memory.ram(p.linear(), length); }

int dos_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  console_write(text);
  return static_cast<int>(text.size());
}

int dos_puts(const char* text) {
  console_write(text);
  console_write("\n");
  return 0;
}

// A poll that finds nothing returns at once; the next one that finds nothing again is a program
// waiting, so it lets time pass up to the next event (realtime: sleeps until then or host input).
int dos_kbhit() {
  pc::Machine& m = machine();
  if (g_pending_scan >= 0) return 1;
  m.interrupt_point();
  if (m.keyboard.has_key()) {
    g_polled_empty = false;
    return 1;
  }
  if (!g_polled_empty) {
    g_polled_empty = true;
    return 0;
  }
  m.idle();
  return m.keyboard.has_key() ? 1 : 0;
}

int dos_getch() {
  if (g_pending_scan >= 0) {
    int scan = g_pending_scan;
    g_pending_scan = -1;
    return scan;
  }
  pc::Machine& m = machine();
  m.interrupt_point();
  // Without a host (a test) a key may still be scheduled; give up after 10 s of virtual time.
  // In real time with no key source left the read gives Enter; in fast pacing the machine ends
  // such a wait itself.
  pc::Nanos give_up = m.clock.now() + 10 * pc::NS_PER_S;
  while (!m.keyboard.has_key()) {
    if (!m.quitting() && key_wait_hopeless(m, give_up)) return '\r';
    m.idle();
  }
  g_polled_empty = false;
  uint16_t entry = m.keyboard.pop();
  int character = entry & 0xFF;
  if (character == 0) g_pending_scan = entry >> 8;
  return character;
}

int bios_shift_flags() {
  machine().interrupt_point();
  return machine().keyboard.shift_flags;
}

void dos_gettime(DosTime* t) {
  machine().interrupt_point();
  std::tm now = clock_now();
  double seconds = clock_seconds();
  t->hour = static_cast<uint8_t>(now.tm_hour);
  t->minute = static_cast<uint8_t>(now.tm_min);
  t->second = static_cast<uint8_t>(now.tm_sec);
  t->hundredths = static_cast<uint8_t>(static_cast<int>((seconds - static_cast<double>(static_cast<int64_t>(seconds))) * 100.0));
}

void dos_getdate(DosDate* d) {
  machine().interrupt_point();
  std::tm now = clock_now();
  d->year = static_cast<int16_t>(now.tm_year + 1900);
  d->month = static_cast<uint8_t>(now.tm_mon + 1);
  d->day = static_cast<uint8_t>(now.tm_mday);
}

int32_t dos_clock() {
  machine().interrupt_point();
  return static_cast<int32_t>(machine().bios_ticks() - g_clock_ticks_at_start);
}

void dos_ctrlbrk(int (*handler)()) { g_break_handler = handler; }

int dos_atexit(void (*handler)()) {
  g_exit_handlers.push_back(handler);
  return 0;
}

void dos_exit(int code) {
  run_exit_handlers();
  throw ProgramExit{code};
}
