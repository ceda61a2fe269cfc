// The window under SDL's dummy video driver: host key events become BIOS keyboard entries as a
// PC keyboard gives them, closing or Ctrl-C breaks, and a changed frame reaches the surface.
// Under a real X server (Xvfb, where it is installed): what the display sends ends a wait at once.
#include "platform/host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
// After the test framework: Xlib's macros (None, Bool) would break it.
#include <SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace host {
namespace {

class DummyWindow : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(window_.open("tonescan test", &error)) << error;
    window_.set_break_handler([this] { ++breaks_; });
    window_.set_close_handler([this] { ++closes_; });
    window_.set_screenshot_dir(dir_.path());
    window_.present(vga_);  // the first frame, so the next ones are changes
  }
  void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }

  // A key press as SDL delivers it: the key, then its text when it has one.
  void press(SDL_Scancode code, SDL_Keycode sym, uint16_t mod, const char* text = nullptr) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    down.key.keysym.scancode = code;
    down.key.keysym.sym = sym;
    down.key.keysym.mod = mod;
    SDL_PushEvent(&down);
    if (!text) return;
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
    SDL_PushEvent(&typed);
  }

  std::vector<uint16_t> keys_read() {
    window_.pump();
    std::vector<uint16_t> keys;
    while (keyboard_.has_key()) keys.push_back(keyboard_.pop());
    return keys;
  }

  // Waits for the frame's refresh, as the main loop's waits do, and presents it.
  void present_at_refresh() {
    for (int waits = 0; waits < 100 && !window_.frame_due(); ++waits) window_.wait(100);
    window_.present(vga_);
  }

  static SDL_Surface* surface() {
    for (Uint32 id = 1; id < 64; ++id) {
      if (SDL_Window* w = SDL_GetWindowFromID(id)) return SDL_GetWindowSurface(w);
    }
    return nullptr;
  }

  test_support::TempDir dir_;
  pc::Keyboard keyboard_;
  pc::Vga vga_;
  Window window_{keyboard_};
  int breaks_ = 0;
  int closes_ = 0;
};

constexpr uint16_t entry(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

TEST_F(DummyWindow, KeysBecomeTheEntriesAPcKeyboardGives) {
  struct Case {
    const char* name;
    SDL_Scancode code;
    SDL_Keycode sym;
    uint16_t mod;
    const char* text;
    std::vector<uint16_t> want;
  };
  const Case cases[] = {
      {"letter", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "a", {entry(30, 'a')}},
      {"shifted letter", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, "A", {entry(30, 'A')}},
      {"digit", SDL_SCANCODE_5, SDLK_5, KMOD_NONE, "5", {entry(6, '5')}},
      {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, nullptr, {entry(1, 27)}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, nullptr, {entry(28, 13)}},
      {"Ctrl-Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, nullptr, {entry(28, 10)}},
      {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, nullptr, {entry(83, 127)}},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, nullptr, {entry(75, 0)}},
      {"Ctrl-Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, nullptr, {entry(115, 0)}},
      {"Alt-Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LALT, nullptr, {entry(157, 0)}},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, nullptr, {entry(81, 0)}},
      {"Shift-Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, nullptr, {entry(15, 0)}},
      {"keypad 4, Num Lock off", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, nullptr, {entry(75, 0)}},
      {"keypad 4, Num Lock on", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, "4", {entry(75, '4')}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, nullptr, {entry(59, 0)}},
      {"Shift-F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LSHIFT, nullptr, {entry(93, 0)}},
      {"Ctrl-A, its text swallowed", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, "a", {entry(30, 1)}},
      {"Alt-1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, "1", {entry(120, 0)}},
      {"text of two characters", SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, KMOD_NONE, "ab", {entry(0, 'a'), entry(0, 'b')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(c.code, c.sym, c.mod, c.text);
    EXPECT_EQ(keys_read(), c.want);
  }
  EXPECT_EQ(breaks_, 0);
}

TEST_F(DummyWindow, CtrlCBreaksInsteadOfTypingAndClosingTheWindowAsksToQuit) {
  press(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, "c");
  EXPECT_TRUE(keys_read().empty());
  EXPECT_EQ(breaks_, 1);
  EXPECT_EQ(closes_, 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  window_.pump();
  EXPECT_EQ(breaks_, 1);
  EXPECT_EQ(closes_, 1);
}

TEST_F(DummyWindow, F12SavesANumberedScreenshotAndTypesNothing) {
  press(SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE);
  EXPECT_TRUE(keys_read().empty());
  int pngs = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir_.path())) pngs += file.path().extension() == ".png";
  EXPECT_EQ(pngs, 1);
}

TEST_F(DummyWindow, AChangedFrameIsShownAtTheNextRefresh) {
  vga_.set_text_mode(false);
  vga_.set_dac(0, 0, 0, 0);
  vga_.set_dac(63, 63, 63, 63);  // pixel value 15 shows the attribute palette's white
  vga_.put_pixel(0, 0, 15);
  present_at_refresh();
  SDL_Surface* shown = surface();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->format->BytesPerPixel, 4);
  int scale = std::min(shown->w / 640, shown->h / 480);
  int left = (shown->w - 640 * scale) / 2, top = (shown->h - 480 * scale) / 2;
  auto rgb_at = [&](int x, int y) {
    Uint32 value = static_cast<const Uint32*>(shown->pixels)[(top + y * scale) * (shown->pitch / 4) + left + x * scale];
    Uint8 r, g, b;
    SDL_GetRGB(value, shown->format, &r, &g, &b);
    return std::vector<int>{r, g, b};
  };
  EXPECT_EQ(rgb_at(0, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb_at(1, 0), (std::vector<int>{0, 0, 0}));

  // Two rows far apart change; the rows between them and the rows drawn before stay as shown.
  vga_.put_pixel(5, 100, 15);
  vga_.put_pixel(7, 380, 15);
  vga_.put_pixel(0, 0, 0);
  present_at_refresh();
  EXPECT_EQ(rgb_at(0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb_at(5, 100), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb_at(7, 380), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb_at(6, 200), (std::vector<int>{0, 0, 0}));

  // Only a colour changes, not display memory: every pixel showing it is redrawn.
  vga_.set_dac(63, 63, 0, 0);
  present_at_refresh();
  EXPECT_EQ(rgb_at(5, 100), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb_at(7, 380), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb_at(6, 200), (std::vector<int>{0, 0, 0}));
}

// Whatever size the window is given, the whole screen shows in 4:3, centred, at a whole scale
// where one fits, and nothing but black lies around it: not even what was there before.
TEST_F(DummyWindow, AResizedWindowShowsTheWholePictureCentredOnBlack) {
  vga_.set_text_mode(false);
  vga_.set_dac(63, 63, 63, 63);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) vga_.put_pixel(x, y, 15);
  }
  const struct {
    int w, h;
    SDL_Rect picture;
  } cases[] = {
      {1400, 1000, {60, 20, 1280, 960}},  // scale 2
      {1000, 500, {180, 10, 640, 480}},   // scale 1
      {640, 480, {0, 0, 640, 480}},       // exact
      {320, 400, {0, 80, 320, 240}},      // smaller: scaled down
      {500, 200, {117, 0, 266, 199}},
  };
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 64 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_TRUE(window);
  for (const auto& c : cases) {
    SDL_SetWindowSize(window, c.w, c.h);
    window_.pump();
    SDL_Surface* shown = surface();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->w, c.w);
    SDL_FillRect(shown, nullptr, SDL_MapRGB(shown->format, 255, 0, 255));  // stale pixels
    present_at_refresh();
    auto white = [&](int x, int y) {
      Uint8 r, g, b;
      SDL_GetRGB(static_cast<const Uint32*>(shown->pixels)[y * (shown->pitch / 4) + x], shown->format, &r, &g, &b);
      EXPECT_TRUE((r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255))
          << c.w << "x" << c.h << " at " << x << "," << y << ": " << int(r) << " " << int(g) << " " << int(b);
      return r == 255;
    };
    int row = c.h / 2, column = c.w / 2;
    SDL_Rect seen{-1, -1, 0, 0};
    for (int x = 0; x < c.w; ++x) {
      if (!white(x, row)) continue;
      if (seen.x < 0) seen.x = x;
      seen.w = x - seen.x + 1;
    }
    for (int y = 0; y < c.h; ++y) {
      if (!white(column, y)) continue;
      if (seen.y < 0) seen.y = y;
      seen.h = y - seen.y + 1;
    }
    EXPECT_EQ(seen.x, c.picture.x) << c.w << "x" << c.h;
    EXPECT_EQ(seen.y, c.picture.y) << c.w << "x" << c.h;
    EXPECT_EQ(seen.w, c.picture.w) << c.w << "x" << c.h;
    EXPECT_EQ(seen.h, c.picture.h) << c.w << "x" << c.h;
    if (c.picture.x > 0 || c.picture.y > 0) {
      EXPECT_FALSE(white(0, 0)) << "corners are cleared";
      EXPECT_FALSE(white(c.w - 1, c.h - 1)) << "corners are cleared";
    }
  }
}

// Every pixel of the picture shows its own colour at each whole scale: in a whole frame, and where
// a later change is drawn by itself.
TEST_F(DummyWindow, EveryPixelShowsItsColourAtEveryScale) {
  vga_.set_text_mode(false);
  std::vector<uint8_t> value(640 * 480);
  auto paint = [&](int left, int top, int right, int bottom, int shift) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        value[y * 640 + x] = static_cast<uint8_t>((x + 3 * y + shift) % 16);  // each pixel unlike its neighbours
        vga_.put_pixel(x, y, value[y * 640 + x]);
      }
    }
  };
  uint8_t palette[16][3];
  vga_.palette_rgb(palette);
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 64 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_TRUE(window);
  for (int scale = 1; scale <= 5; ++scale) {
    SDL_SetWindowSize(window, 640 * scale + 10, 480 * scale + 6);  // the picture starts at 5, 3
    window_.pump();
    auto shows_every_pixel = [&](const char* what) {
      SDL_Surface* shown = surface();
      ASSERT_TRUE(shown);
      Uint32 colour[16];
      for (int v = 0; v < 16; ++v) colour[v] = SDL_MapRGB(shown->format, palette[v][0], palette[v][1], palette[v][2]);
      int wrong = 0;
      for (int y = 0; y < 480 * scale; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(shown->pixels) + (y + 3) * shown->pitch);
        for (int x = 0; x < 640 * scale; ++x) wrong += row[x + 5] != colour[value[(y / scale) * 640 + x / scale]];
      }
      EXPECT_EQ(wrong, 0) << what << " at scale " << scale;
    };
    paint(0, 0, 640, 480, scale);
    present_at_refresh();
    shows_every_pixel("a whole frame");
    paint(197, 100, 301, 140, scale + 5);
    present_at_refresh();
    shows_every_pixel("a change");
  }
}

// An X server of the test's own, and a second client on it that closes the window as a window
// manager does when the user clicks its close button.
class X11Window : public testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << "no Xvfb to run an X server";
    setenv("DISPLAY", server_.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // No message bus either: the machine's is none of the test's business, and SDL never lets go
    // of what libdbus holds once it has connected.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:", 1);
    window_ = std::make_unique<Window>(keyboard_);
    std::string error;
    ASSERT_TRUE(window_->open("tonescan test", &error)) << error;
    window_->set_close_handler([this] { ++closes_; });
    window_->present(vga_);
    manager_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(manager_);
  }
  void TearDown() override {
    window_.reset();
    if (manager_) XCloseDisplay(manager_);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  void close_window() {
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 64 && !window; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_TRUE(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    test_support::send_close(manager_, info.info.x11.window);
  }

  // Waits as the program does, each wait up to 3 s, until the close is seen; how long that took.
  int ms_until_closed() {
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
      auto d = std::chrono::steady_clock::now() - start;
      return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    while (closes_ == 0 && elapsed() < 3000) window_->wait(3000);
    return elapsed();
  }

  test_support::XServer server_;  // started before, and gone after, everything on it
  Display* manager_ = nullptr;
  pc::Keyboard keyboard_;
  pc::Vga vga_;
  std::unique_ptr<Window> window_;  // closed before the server goes
  int closes_ = 0;
};

// An X server resets when its last client leaves, and a window opened while it does lands on a
// video driver of nothing: the display the check found stays connected for the window, and goes
// with it.
TEST(DisplayCheck, KeepsTheDisplayItFoundForTheWindow) {
  test_support::XServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb to run an X server";
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "disabled:", 1);
  ASSERT_TRUE(display_available());
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the display was let go before the window came";
  {
    pc::Keyboard keyboard;
    Window window(keyboard);
    std::string error;
    ASSERT_TRUE(window.open("tonescan test", &error)) << error;
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the display outlived the window";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(X11Window, AWaitEndsWhenTheWindowIsClosed) {
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close_window();
  });
  int ms = ms_until_closed();
  closer.join();
  EXPECT_GT(closes_, 0);
  EXPECT_LT(ms, 2000) << "the wait ran on after the display had news";
}

// Drawing a frame waits for the display's answer, which may bring the close along with it: it is
// handled at the next wait, not after it.
TEST_F(X11Window, AnEventThatCameWithAFrameIsHandledAtOnce) {
  vga_.set_text_mode(false);
  vga_.put_pixel(0, 0, 15);
  for (int waits = 0; waits < 100 && !window_->frame_due(); ++waits) window_->wait(100);
  window_->pump();  // what the display had is read, so reading it is not due again for a while
  window_->pump();
  close_window();
  window_->present(vga_);
  int ms = ms_until_closed();
  EXPECT_GT(closes_, 0);
  EXPECT_LT(ms, 2000);
}

}  // namespace
}  // namespace host
