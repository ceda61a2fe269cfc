#pragma once
// An X server of the test's own (Xvfb, where it is installed) on a free display number, and what
// a window manager does with the windows on it: here, closing one as its close button does.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace test_support {

class XServer {
 public:
  // Xvfb tells its display number through a pipe once it takes connections.
  XServer() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() { stop(); }
  // Ends the server, as when it is shut down under its clients.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Asks the window to close as a window manager does when the user clicks its close button.
inline void send_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);  // the server has passed it on
}

// Waits up to `timeout_ms` for a top-level window named `title` on `display_name` and does `what`
// to it; false when none showed up.
template <typename What>
bool act_on_window_named(const std::string& display_name, const std::string& title, int timeout_ms, What what) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool found = false;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name && title == name) {
          what(display, children[i]);
          found = true;
        }
        if (name) XFree(name);
      }
      if (children) XFree(children);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  return found;
}

// Closes the window as its close button does.
inline bool close_window_named(const std::string& display_name, const std::string& title, int timeout_ms) {
  return act_on_window_named(display_name, title, timeout_ms, send_close);
}

// Destroys the window from this client, as `xdotool windowclose` does.
inline bool destroy_window_named(const std::string& display_name, const std::string& title, int timeout_ms) {
  return act_on_window_named(display_name, title, timeout_ms, [](Display* display, Window window) {
    XDestroyWindow(display, window);
    XSync(display, False);
  });
}

}  // namespace test_support
