#pragma once
// The window on the real screen: shows the emulated VGA and feeds host keys into the BIOS
// keyboard buffer as a PC keyboard would. Everything SDL stays behind this interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"

namespace host {

// True when a window can be opened on a real display (not a dummy or offscreen driver); the
// display then stays connected until a Window opened next has taken it over and is gone.
bool display_available();
// The display the environment names for a window ("DISPLAY=:1"), for saying that it could not be
// reached; empty when none is named or a driver of no display is asked for (SDL_VIDEODRIVER).
std::string named_display();

class Window {
 public:
  explicit Window(pc::Keyboard& keyboard);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window at the largest integer scale of 640 x 480 that fits the screen.
  bool open(const std::string& title, std::string* error);
  bool is_open() const;

  // Called when the user presses Ctrl-Break or Ctrl-C in the window.
  void set_break_handler(std::function<void()> handler);
  // Called when the user closes the window.
  void set_close_handler(std::function<void()> handler);

  // Shows the frame when it changed since the last one shown, at most once per refresh of the
  // host screen; cheap when nothing changed. Call it often.
  void present(const pc::Vga& vga);

  // A changed frame whose refresh has come: the next present draws it.
  bool frame_due() const;

  // Handles every pending event without waiting.
  void pump();
  // Waits up to timeout_ms (less when a changed frame is due), then handles all pending events.
  // The wait ends as soon as the display sends anything; where the video driver has no connection
  // to wait on, a wait of a few milliseconds sleeps through.
  void wait(int timeout_ms);

  // F12 writes a numbered screenshot into this directory ("." by default).
  void set_screenshot_dir(const std::string& dir);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
