// The window under SDL's dummy video driver: host key events become BIOS keyboard entries as a
// PC keyboard gives them, closing or Ctrl-C breaks, and a changed frame reaches the surface.
#include "platform/host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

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
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // more than any refresh interval
  window_.present(vga_);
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
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  window_.present(vga_);
  EXPECT_EQ(rgb_at(0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rgb_at(5, 100), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb_at(7, 380), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(rgb_at(6, 200), (std::vector<int>{0, 0, 0}));

  // Only a colour changes, not display memory: every pixel showing it is redrawn.
  vga_.set_dac(63, 63, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  window_.present(vga_);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    window_.present(vga_);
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

}  // namespace
}  // namespace host
