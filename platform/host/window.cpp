#include "platform/host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/host/pc_keys.h"
#include "platform/host/screenshot.h"
#include "platform/host/sdl_error.h"
#include "platform/pc/cpu_features.h"

namespace host {

namespace {

// Whole multiples of 640 x 480 that fit the usable area of the first display.
int fitting_scale() {
  SDL_Rect area;
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) return 1;
  constexpr int DECORATION = 64;  // title bar and frame
  int scale = std::min(area.w / pc::SCREEN_WIDTH, (area.h - DECORATION) / pc::SCREEN_HEIGHT);
  return std::max(scale, 1);
}

// How often the display connection is looked at while the program runs without waiting: a
// quarter of a frame, so a key still shows at the next frame.
constexpr uint64_t PUMP_INTERVAL_MS = 4;

int refresh_interval_ms() {
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0 || mode.refresh_rate <= 0) return 1000 / 60;
  return std::max(1, 1000 / mode.refresh_rate);
}

// The X server has gone (it ended, a remote session dropped): Xlib's own handlers would end the
// process here, without the program's shutdown. These return instead, and the display is left
// alone from then on.
int display_broken(Display*) { return 0; }
void display_lost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

// A request the display refuses is reported to one handler for the whole process; Xlib's own
// ends the process. One about the window tells that another program destroyed it (xdotool
// windowclose, a window manager's kill): the run then ends as after a close. Any other is said
// once, and the run goes on.
XID g_x_window = 0;
bool* g_x_window_gone = nullptr;
bool g_x_error_told = false;

int request_refused(Display*, XErrorEvent* error) {
  if (g_x_window_gone && error->resourceid == g_x_window) {
    *g_x_window_gone = true;
    return 0;
  }
  if (g_x_error_told) return 0;
  g_x_error_told = true;
  std::fprintf(stderr, "tonescan: the display refused a request (error %d, request %d): the run goes on\n",
               error->error_code, error->request_code);
  return 0;
}

// The window's display connection, where the video driver has one to wait on (X); its loss sets
// *lost, the window's destruction by another program *gone.
Display* display_connection(SDL_Window* window, bool* lost, bool* gone) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  XSetIOErrorHandler(display_broken);
  XSetIOErrorExitHandler(info.info.x11.display, display_lost, lost);
  g_x_window = info.info.x11.window;
  g_x_window_gone = gone;
  XSetErrorHandler(request_refused);
  return info.info.x11.display;
}

bool is_virtual_driver(const char* name) {
  return !name || std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0;
}

bool init_video() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl-C belongs to the host's own handler
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the display's own framebuffer, no 3D stack
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

std::string named_display() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && *driver && is_virtual_driver(driver)) return {};
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string(name) + "=" + value;
  }
  return {};
}

// A display found stays connected for the window to take over: an X server whose only client
// has left resets, and a window opened meanwhile would land on a video driver of nothing.
bool display_available() {
  if (!init_video()) return false;
  bool real = !is_virtual_driver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
  if (!real) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return real;
}

// Rows first..last, pixels x..x + w - 1 of the frame.
struct Band {
  int first, last, x, w;
};

struct Window::Impl {
  explicit Impl(pc::Keyboard& k) : keyboard(k) {}
  ~Impl();

  // Reads the display connection: what it holds becomes queued events.
  void read_display(uint64_t now);
  // Handles every queued event; true when there was one.
  bool handle_queued();
  bool connection_readable(int timeout_ms) const;
  void handle(const SDL_Event& event);
  void key_down(const SDL_KeyboardEvent& event);
  void text_input(const char* text);
  void window_event(const SDL_WindowEvent& event);
  void take_screenshot();
  void draw(const pc::Vga& vga);
  // Draws the cells (groups of eight pixels) that changed; returns the runs of rows they lie in,
  // each with the columns that changed in it.
  std::vector<Band> draw_changes(SDL_Surface* surface, const SDL_Rect& area);
  std::vector<SDL_Rect> clear_outside(SDL_Surface* surface, const SDL_Rect& area);
  void blit_whole(SDL_Surface* surface, const SDL_Rect& area);
  void blit_scaled(SDL_Surface* surface, const SDL_Rect& area);
  void map_palette(const SDL_Surface* surface, uint32_t* colour) const;
  bool frame_pending() const { return shown && (dirty || shown->generation() != drawn_generation); }
  void request_break() {
    if (on_break) on_break();
  }
  void request_close() {
    if (on_close) on_close();
  }
  // True once the display, or the window on it, has gone: the run then ends as after a close,
  // told once.
  bool display_gone() {
    if (!lost && !destroyed) return false;
    if (lost_told) return true;
    if (lost) connection = -1;
    lost_told = true;
    std::fprintf(stderr, lost ? "tonescan: the connection to the display was lost: the run ends\n"
                              : "tonescan: the window was destroyed by another program: the run ends\n");
    request_close();
    return true;
  }

  pc::Keyboard& keyboard;
  bool video = false;
  SDL_Window* window = nullptr;
  SDL_Surface* frame = nullptr;  // the frame at 640 x 480, for a window smaller than that
  std::string title;
  // Display memory's cells and the colours shown; a frame redraws only the cells that changed.
  std::vector<uint32_t> cells = std::vector<uint32_t>(static_cast<size_t>(pc::BYTES_PER_ROW) * pc::SCREEN_HEIGHT);
  std::vector<uint32_t> changed;  // the cells display memory changed, as of the frame being drawn
  uint8_t palette[16][3] = {};
  uint8_t shown_palette[16][3] = {};
  const pc::Vga* shown = nullptr;
  uint64_t drawn_generation = 0;
  bool dirty = true;
  uint64_t last_draw_ms = 0;
  // The display is read by then at the latest, with or without news on its connection: SDL keeps
  // chores of its own on the clock there (the screen saver, an input method's text).
  uint64_t next_read_ms = 0;
  Display* x_display = nullptr;
  int connection = -1;  // the display connection, where one can be waited on
  bool lost = false;    // the display connection broke
  bool destroyed = false;  // another program destroyed the window
  bool lost_told = false;
  uint64_t watched_ms = 0;  // when a wait last watched the connection
  int interval_ms = 16;
  uint8_t text_scan = 0;    // scan code of the key whose text is expected next
  bool swallow_text = false;  // the key gave a chord code; its text must not follow
  std::string screenshot_dir = ".";
  std::function<void()> on_break;
  std::function<void()> on_close;
};

Window::Impl::~Impl() {
  SDL_FreeSurface(frame);
  // Without a display, SDL would wait for ever for its answer to the window's destruction.
  if (!lost) {
    if (window) SDL_DestroyWindow(window);
    // What the display says of a window another program destroyed reaches the handler here: SDL
    // puts Xlib's own back as it quits.
    if (x_display) XSync(x_display, False);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  g_x_window_gone = nullptr;
}

Window::Window(pc::Keyboard& keyboard) : impl_(std::make_unique<Impl>(keyboard)) {}

Window::~Window() = default;

bool Window::open(const std::string& title, std::string* error) {
  Impl& w = *impl_;
  if (w.window) return true;
  auto fail = [&](const char* what) {
    *error = std::string(what) + ": " + sdl_error();
    return false;
  };
  if (!w.video) {
    // The display display_available found, or one started here.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !init_video()) return fail("cannot start the display");
    w.video = true;
  }
  int scale = fitting_scale();
  w.title = title;
  w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pc::SCREEN_WIDTH * scale,
                              pc::SCREEN_HEIGHT * scale, SDL_WINDOW_RESIZABLE);
  if (!w.window) return fail("cannot open the window");
  if (!SDL_GetWindowSurface(w.window)) return fail("cannot draw in the window");
  w.interval_ms = refresh_interval_ms();
  w.x_display = display_connection(w.window, &w.lost, &w.destroyed);
  w.connection = w.x_display ? ConnectionNumber(w.x_display) : -1;
  SDL_StartTextInput();
  w.dirty = true;
  return true;
}

bool Window::is_open() const { return impl_->window != nullptr; }

void Window::set_break_handler(std::function<void()> handler) { impl_->on_break = std::move(handler); }

void Window::set_close_handler(std::function<void()> handler) { impl_->on_close = std::move(handler); }

void Window::set_screenshot_dir(const std::string& dir) { impl_->screenshot_dir = dir; }

void Window::present(const pc::Vga& vga) {
  Impl& w = *impl_;
  if (!w.window || w.display_gone()) return;
  w.shown = &vga;
  if (!frame_due()) return;
  w.last_draw_ms = SDL_GetTicks64();
  w.draw(vga);
}

bool Window::frame_due() const {
  const Impl& w = *impl_;
  return w.frame_pending() && SDL_GetTicks64() - w.last_draw_ms >= static_cast<uint64_t>(w.interval_ms);
}

namespace {

// The picture's place in a window of w x h: centred, at the largest whole scale that fits, or
// scaled down keeping 4:3 in a window smaller than the screen.
SDL_Rect picture_area(int w, int h) {
  int scale = std::min(w / pc::SCREEN_WIDTH, h / pc::SCREEN_HEIGHT);
  int pw = pc::SCREEN_WIDTH * scale, ph = pc::SCREEN_HEIGHT * scale;
  if (scale == 0) {
    pw = std::min(w, h * pc::SCREEN_WIDTH / pc::SCREEN_HEIGHT);
    ph = pw * pc::SCREEN_HEIGHT / pc::SCREEN_WIDTH;
  }
  return SDL_Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

}  // namespace

// Drawn straight into the window's surface: no 3D renderer, so a window on a software display
// costs little more than what changed. Only the rows display memory changed in are converted,
// and only the rectangles that differ from what is shown are drawn. What lies outside the picture
// is cleared with every whole frame (a new, resized or uncovered window), so nothing stale shows.
void Window::Impl::draw(const pc::Vga& vga) {
  drawn_generation = vga.generation();
  pc::Vga::ColumnSpans spans = dirty ? pc::Vga::whole_frame() : vga.take_changed_spans();
  if (dirty) vga.take_changed_spans();
  changed.clear();
  vga.update_cells(cells.data(), spans, &changed);
  vga.palette_rgb(palette);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || surface->format->BytesPerPixel != 4) {
    dirty = true;
    return;
  }
  SDL_Rect area = picture_area(surface->w, surface->h);
  bool whole_scale = area.w % pc::SCREEN_WIDTH == 0 && area.w > 0;
  bool whole = dirty || !whole_scale || std::memcmp(palette, shown_palette, sizeof palette) != 0;
  std::vector<SDL_Rect> updates;
  if (whole) {
    updates = clear_outside(surface, area);
    if (whole_scale) {
      blit_whole(surface, area);
    } else {
      blit_scaled(surface, area);
    }
    updates.push_back(area);
    std::memcpy(shown_palette, palette, sizeof palette);
  } else {
    int scale = area.w / pc::SCREEN_WIDTH;
    for (const Band& band : draw_changes(surface, area)) {
      updates.push_back({area.x + band.x * scale, area.y + band.first * scale, band.w * scale,
                         (band.last - band.first + 1) * scale});
    }
    if (updates.empty()) return;
  }
  dirty = false;
  SDL_UpdateWindowSurfaceRects(window, updates.data(), static_cast<int>(updates.size()));
  next_read_ms = 0;  // the frame's round trip to the display may have brought events along
}

std::vector<SDL_Rect> Window::Impl::clear_outside(SDL_Surface* surface, const SDL_Rect& area) {
  const SDL_Rect bands[] = {
      {0, 0, surface->w, area.y},
      {0, area.y + area.h, surface->w, surface->h - area.y - area.h},
      {0, area.y, area.x, area.h},
      {area.x + area.w, area.y, surface->w - area.x - area.w, area.h},
  };
  std::vector<SDL_Rect> cleared;
  Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  for (const SDL_Rect& band : bands) {
    if (band.w <= 0 || band.h <= 0) continue;
    SDL_FillRect(surface, &band, black);
    cleared.push_back(band);
  }
  return cleared;
}

namespace {

using PutGroup = void (*)(uint8_t* at, int pitch, int scale, const uint8_t* in, const uint32_t* colour);

void pixels_of(uint32_t cell, uint8_t* eight) {
  uint64_t values = pc::Vga::cell_pixels(cell);
  std::memcpy(eight, &values, 8);
}

// Eight pixels as a block of 8 * scale by scale.
void put_group_any(uint8_t* at, int pitch, int scale, const uint8_t* in, const uint32_t* colour) {
  auto* out = reinterpret_cast<uint32_t*>(at);
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < scale; ++k) *out++ = colour[in[i]];
  }
  const size_t bytes = static_cast<size_t>(8) * scale * 4;
  for (int k = 1; k < scale; ++k) std::memcpy(at + static_cast<ptrdiff_t>(k) * pitch, at, bytes);
}

#if defined(__x86_64__)
// The same in vector registers for the usual scales: the eight colours looked up in the two
// halves of the palette at once, then each repeated SCALE times across the line.
template <int SCALE>
__attribute__((target("avx2"))) void put_group_avx2(uint8_t* at, int pitch, int, const uint8_t* in,
                                                     const uint32_t* colour) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colour + 8));
  long long eight;
  std::memcpy(&eight, in, 8);
  const __m256i value = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
  const __m256i looked_up = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, value),
                                               _mm256_permutevar8x32_epi32(high, value),
                                               _mm256_cmpgt_epi32(value, _mm256_set1_epi32(7)));
  __m256i line[SCALE];
  for (int j = 0; j < SCALE; ++j) {
    const int first = 8 * j;
    line[j] = _mm256_permutevar8x32_epi32(
        looked_up, _mm256_setr_epi32(first / SCALE, (first + 1) / SCALE, (first + 2) / SCALE, (first + 3) / SCALE,
                                     (first + 4) / SCALE, (first + 5) / SCALE, (first + 6) / SCALE, (first + 7) / SCALE));
  }
  for (int k = 0; k < SCALE; ++k) {
    auto* out = reinterpret_cast<__m256i*>(at + static_cast<ptrdiff_t>(k) * pitch);
    for (int j = 0; j < SCALE; ++j) _mm256_storeu_si256(out + j, line[j]);
  }
}

PutGroup group_writer(int scale) {
  if (!pc::HAS_AVX2) return put_group_any;
  switch (scale) {
    case 1: return put_group_avx2<1>;
    case 2: return put_group_avx2<2>;
    case 3: return put_group_avx2<3>;
    case 4: return put_group_avx2<4>;
    default: return put_group_any;
  }
}
#else
PutGroup group_writer(int) { return put_group_any; }
#endif

}  // namespace

void Window::Impl::map_palette(const SDL_Surface* surface, uint32_t* colour) const {
  for (int v = 0; v < 16; ++v) colour[v] = SDL_MapRGB(surface->format, palette[v][0], palette[v][1], palette[v][2]);
}

std::vector<Band> Window::Impl::draw_changes(SDL_Surface* surface, const SDL_Rect& area) {
  const int scale = area.w / pc::SCREEN_WIDTH;
  const PutGroup put = group_writer(scale);
  uint32_t colour[16];
  map_palette(surface, colour);
  // Per row, the first and last group of eight pixels that changed.
  std::vector<std::pair<int, int>> differs(pc::SCREEN_HEIGHT, {pc::BYTES_PER_ROW, -1});
  SDL_LockSurface(surface);
  auto* origin = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(area.y) * surface->pitch + area.x * 4;
  for (uint32_t at : changed) {
    const int g = static_cast<int>(at / pc::SCREEN_HEIGHT), y = static_cast<int>(at % pc::SCREEN_HEIGHT);
    uint8_t eight[8];
    pixels_of(cells[at], eight);
    put(origin + static_cast<ptrdiff_t>(y) * scale * surface->pitch + 8 * g * scale * 4, surface->pitch, scale, eight,
        colour);
    differs[y].first = std::min(differs[y].first, g);
    differs[y].second = std::max(differs[y].second, g);
  }
  SDL_UnlockSurface(surface);
  std::vector<Band> bands;
  bool extends = false;  // the row before differed, so this one joins its band
  for (int y = 0; y < pc::SCREEN_HEIGHT; ++y) {
    auto [begin, end] = differs[y];
    if (begin > end) {
      extends = false;
      continue;
    }
    if (!extends) {
      bands.push_back({y, y, 8 * begin, 8 * (end - begin + 1)});
      extends = true;
      continue;
    }
    Band& band = bands.back();
    int right = std::max(band.x + band.w, 8 * (end + 1));
    band.x = std::min(band.x, 8 * begin);
    band.w = right - band.x;
    band.last = y;
  }
  return bands;
}

void Window::Impl::blit_whole(SDL_Surface* surface, const SDL_Rect& area) {
  const int scale = area.w / pc::SCREEN_WIDTH;
  const PutGroup put = group_writer(scale);
  uint32_t colour[16];
  map_palette(surface, colour);
  SDL_LockSurface(surface);
  auto* origin = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(area.y) * surface->pitch + area.x * 4;
  for (int y = 0; y < pc::SCREEN_HEIGHT; ++y) {
    uint8_t* line = origin + static_cast<ptrdiff_t>(y) * scale * surface->pitch;
    for (int g = 0; g < pc::BYTES_PER_ROW; ++g) {
      uint8_t eight[8];
      pixels_of(cells[static_cast<size_t>(g) * pc::SCREEN_HEIGHT + y], eight);
      put(line + 8 * g * scale * 4, surface->pitch, scale, eight, colour);
    }
  }
  SDL_UnlockSurface(surface);
}

// A window smaller than the screen: the frame at its own size, then scaled into the area.
void Window::Impl::blit_scaled(SDL_Surface* surface, const SDL_Rect& area) {
  if (!frame || frame->format->format != surface->format->format) {
    SDL_FreeSurface(frame);
    frame = SDL_CreateRGBSurfaceWithFormat(0, pc::SCREEN_WIDTH, pc::SCREEN_HEIGHT, 32, surface->format->format);
    if (!frame) return;
  }
  blit_whole(frame, SDL_Rect{0, 0, pc::SCREEN_WIDTH, pc::SCREEN_HEIGHT});
  SDL_Rect target = area;
  SDL_BlitScaled(frame, nullptr, surface, &target);
}

void Window::Impl::read_display(uint64_t now) {
  SDL_PumpEvents();
  next_read_ms = now + (connection >= 0 ? static_cast<uint64_t>(interval_ms) : PUMP_INTERVAL_MS);
}

bool Window::Impl::handle_queued() {
  SDL_Event event;
  bool any = false;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    handle(event);
    any = true;
  }
  // Handling may have talked to the display (a new title, a new surface); its answer is read next.
  if (any) next_read_ms = 0;
  return any;
}

bool Window::Impl::connection_readable(int timeout_ms) const {
  pollfd fd{connection, POLLIN, 0};
  return ::poll(&fd, 1, timeout_ms) > 0;
}

// Reading the display connection is several system calls, so it is read when it has something
// (looked at every PUMP_INTERVAL_MS at most, and a wait has just watched it) or when SDL's own
// chores are due. Without a connection to look at, it is read every PUMP_INTERVAL_MS. Events
// already queued (or pushed) are handled at once.
void Window::pump() {
  Impl& w = *impl_;
  if (!w.window || w.display_gone()) return;
  uint64_t now = SDL_GetTicks64();
  bool read = now >= w.next_read_ms;
  if (!read && w.connection >= 0 && now - w.watched_ms >= PUMP_INTERVAL_MS) {
    w.watched_ms = now;
    read = w.connection_readable(0);
  }
  if (read) w.read_display(now);
  w.handle_queued();
}

// The wait watches the display connection, so it ends as soon as the display has news. Without a
// connection, a wait shorter than the pump interval is a plain sleep: waiting on SDL's events
// reads the display several times on every wake.
void Window::wait(int timeout_ms) {
  Impl& w = *impl_;
  if (!w.window) return;
  if (w.display_gone()) {
    if (timeout_ms > 0) SDL_Delay(static_cast<Uint32>(timeout_ms));
    return;
  }
  if (w.frame_pending()) {
    int64_t due = static_cast<int64_t>(w.last_draw_ms + w.interval_ms) - static_cast<int64_t>(SDL_GetTicks64());
    timeout_ms = static_cast<int>(std::clamp<int64_t>(due, 0, timeout_ms));
  }
  timeout_ms = std::max(timeout_ms, 0);
  if (SDL_GetTicks64() >= w.next_read_ms) w.read_display(SDL_GetTicks64());
  if (w.handle_queued()) return;
  if (w.connection >= 0) {
    if (w.connection_readable(timeout_ms)) w.read_display(SDL_GetTicks64());
    w.watched_ms = SDL_GetTicks64();
    w.handle_queued();
    return;
  }
  if (timeout_ms < static_cast<int>(PUMP_INTERVAL_MS)) {
    if (timeout_ms > 0) SDL_Delay(static_cast<Uint32>(timeout_ms));
    pump();
    return;
  }
  SDL_Event event;
  bool arrived = SDL_WaitEventTimeout(&event, timeout_ms) != 0;
  w.next_read_ms = SDL_GetTicks64() + PUMP_INTERVAL_MS;
  if (arrived) w.handle(event);
  pump();
}

void Window::Impl::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: request_close(); break;
    case SDL_WINDOWEVENT: window_event(event.window); break;
    case SDL_KEYDOWN: key_down(event.key); break;
    case SDL_KEYUP: keyboard.shift_flags = bios_shift_state(event.key.keysym.mod); break;
    case SDL_TEXTINPUT: text_input(event.text.text); break;
    default: break;
  }
}

void Window::Impl::window_event(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: request_close(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED: dirty = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_FOCUS_GAINED: keyboard.shift_flags = bios_shift_state(SDL_GetModState()); break;
    default: break;
  }
}

void Window::Impl::key_down(const SDL_KeyboardEvent& event) {
  uint16_t mod = event.keysym.mod;  // the modifiers as they were at this key, not now
  keyboard.shift_flags = bios_shift_state(mod);
  text_scan = 0;
  swallow_text = false;
  const SDL_Keysym& key = event.keysym;
  if (key.scancode == SDL_SCANCODE_F12) {
    if (!event.repeat) take_screenshot();
    return;
  }
  if ((mod & KMOD_CTRL) && (key.scancode == SDL_SCANCODE_PAUSE || key.scancode == SDL_SCANCODE_SCROLLLOCK ||
                            key.sym == SDLK_c)) {
    swallow_text = true;
    request_break();
    return;
  }
  PcKeyDown down = pc_key_down(key, mod);
  if (down.kind == PcKeyDown::TEXT) {
    text_scan = down.key.scan;  // the character comes with the text event
    return;
  }
  swallow_text = down.kind == PcKeyDown::CHORD;
  keyboard.push(down.key.scan, down.key.ch);
}

void Window::Impl::text_input(const char* text) {
  if (swallow_text) {
    swallow_text = false;
    return;
  }
  uint8_t scan = std::strlen(text) == 1 ? text_scan : 0;
  text_scan = 0;
  for (const char* p = text; *p; ++p) {
    auto ch = static_cast<unsigned char>(*p);
    if (ch >= 0x20 && ch < 0x7F) keyboard.push(scan, ch);
  }
}

void Window::Impl::take_screenshot() {
  if (!shown) return;
  std::string path = next_screenshot_path(screenshot_dir);
  std::string status = path.empty() ? "no free screenshot name"
                       : write_png(*shown, path.c_str()) ? "saved " + path.substr(path.rfind('/') + 1)
                                                          : "cannot write " + path + ": " + std::strerror(errno);
  SDL_SetWindowTitle(window, (title + " - " + status).c_str());
}

}  // namespace host
