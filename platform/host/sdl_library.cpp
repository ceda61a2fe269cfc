// SDL2, and the X library under its window, loaded when the program first asks for a window, a
// speaker or a capture device. Linking them costs every start several milliseconds (SDL2 brings
// the X, Wayland, PulseAudio and D-Bus libraries with it), which a decode of a file into the log
// never needs. The host calls SDL as ever; each function it uses is defined here and forwards to
// the library's own, found on the function's first call.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/sdl_library.h"

namespace {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* name) : name_(name) {}

  bool load() {
    if (!tried_) {
      tried_ = true;
      handle_ = dlopen(name_, RTLD_NOW | RTLD_LOCAL);
      if (!handle_) error_ = dlerror();
    }
    return handle_ != nullptr;
  }
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // A function the host cannot go on without: a library too old to have it ends the run here,
  // with the loader's status, as the loader would have ended it at the start had the library been
  // linked.
  void* function(const char* symbol) {
    if (!load()) fail(error_);
    void* found = dlsym(handle_, symbol);
    if (!found) fail(std::string(name_) + " has no " + symbol);
    return found;
  }

 private:
  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "tonescan: %s\n", why.c_str());
    std::_Exit(127);
  }

  const char* name_;
  bool tried_ = false;
  void* handle_ = nullptr;
  std::string error_;
};

SharedLibrary& sdl() {
  static SharedLibrary library("libSDL2-2.0.so.0");
  return library;
}

SharedLibrary& xlib() {
  static SharedLibrary library("libX11.so.6");
  return library;
}

template <typename Function>
Function* find(SharedLibrary& library, const char* symbol) {
  return reinterpret_cast<Function*>(library.function(symbol));
}

}  // namespace

bool host::sdl_loadable(std::string* why) {
  if (sdl().load()) return true;
  *why = sdl().error();
  return false;
}

// The library's function of the same name and type, looked up once.
#define FORWARD(library, name) \
  static auto* const real = find<decltype(name)>(library(), #name); \
  return real

// The calls that may come first: they report a library that cannot be loaded as SDL reports its
// own failures, and those that tidy up do not load it for nothing.
SDL_bool SDL_SetHint(const char* name, const char* value) {
  if (!sdl().load()) return SDL_FALSE;
  FORWARD(sdl, SDL_SetHint)(name, value);
}
int SDL_InitSubSystem(Uint32 flags) {
  if (!sdl().load()) return -1;
  FORWARD(sdl, SDL_InitSubSystem)(flags);
}
const char* SDL_GetError(void) {
  if (!sdl().load()) return sdl().error().c_str();
  FORWARD(sdl, SDL_GetError)();
}
Uint32 SDL_WasInit(Uint32 flags) {
  if (!sdl().loaded()) return 0;
  FORWARD(sdl, SDL_WasInit)(flags);
}
void SDL_QuitSubSystem(Uint32 flags) {
  if (!sdl().loaded()) return;
  FORWARD(sdl, SDL_QuitSubSystem)(flags);
}

Uint64 SDL_GetTicks64(void) { FORWARD(sdl, SDL_GetTicks64)(); }
void SDL_Delay(Uint32 ms) { FORWARD(sdl, SDL_Delay)(ms); }

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  FORWARD(sdl, SDL_CreateWindow)(title, x, y, w, h, flags);
}
void SDL_DestroyWindow(SDL_Window* window) { FORWARD(sdl, SDL_DestroyWindow)(window); }
void SDL_SetWindowTitle(SDL_Window* window, const char* title) {
  FORWARD(sdl, SDL_SetWindowTitle)(window, title);
}
SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) { FORWARD(sdl, SDL_GetWindowSurface)(window); }
int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int numrects) {
  FORWARD(sdl, SDL_UpdateWindowSurfaceRects)(window, rects, numrects);
}
SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info) {
  FORWARD(sdl, SDL_GetWindowWMInfo)(window, info);
}
const char* SDL_GetCurrentVideoDriver(void) { FORWARD(sdl, SDL_GetCurrentVideoDriver)(); }
int SDL_GetNumVideoDisplays(void) { FORWARD(sdl, SDL_GetNumVideoDisplays)(); }
int SDL_GetCurrentDisplayMode(int display, SDL_DisplayMode* mode) {
  FORWARD(sdl, SDL_GetCurrentDisplayMode)(display, mode);
}
int SDL_GetDisplayUsableBounds(int display, SDL_Rect* rect) {
  FORWARD(sdl, SDL_GetDisplayUsableBounds)(display, rect);
}

SDL_Surface* SDL_CreateRGBSurfaceWithFormat(Uint32 flags, int width, int height, int depth, Uint32 format) {
  FORWARD(sdl, SDL_CreateRGBSurfaceWithFormat)(flags, width, height, depth, format);
}
void SDL_FreeSurface(SDL_Surface* surface) { FORWARD(sdl, SDL_FreeSurface)(surface); }
int SDL_LockSurface(SDL_Surface* surface) { FORWARD(sdl, SDL_LockSurface)(surface); }
void SDL_UnlockSurface(SDL_Surface* surface) { FORWARD(sdl, SDL_UnlockSurface)(surface); }
int SDL_FillRect(SDL_Surface* dst, const SDL_Rect* rect, Uint32 color) {
  FORWARD(sdl, SDL_FillRect)(dst, rect, color);
}
int SDL_UpperBlitScaled(SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect) {
  FORWARD(sdl, SDL_UpperBlitScaled)(src, srcrect, dst, dstrect);
}
Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
  FORWARD(sdl, SDL_MapRGB)(format, r, g, b);
}

void SDL_PumpEvents(void) { FORWARD(sdl, SDL_PumpEvents)(); }
int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 min_type, Uint32 max_type) {
  FORWARD(sdl, SDL_PeepEvents)(events, numevents, action, min_type, max_type);
}
int SDL_WaitEventTimeout(SDL_Event* event, int timeout) { FORWARD(sdl, SDL_WaitEventTimeout)(event, timeout); }
SDL_Keymod SDL_GetModState(void) { FORWARD(sdl, SDL_GetModState)(); }
void SDL_StartTextInput(void) { FORWARD(sdl, SDL_StartTextInput)(); }

int SDL_GetNumAudioDevices(int iscapture) { FORWARD(sdl, SDL_GetNumAudioDevices)(iscapture); }
const char* SDL_GetAudioDeviceName(int index, int iscapture) {
  FORWARD(sdl, SDL_GetAudioDeviceName)(index, iscapture);
}
SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes) {
  FORWARD(sdl, SDL_OpenAudioDevice)(device, iscapture, desired, obtained, allowed_changes);
}
void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) { FORWARD(sdl, SDL_CloseAudioDevice)(dev); }
void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
  FORWARD(sdl, SDL_PauseAudioDevice)(dev, pause_on);
}
SDL_AudioStatus SDL_GetAudioDeviceStatus(SDL_AudioDeviceID dev) { FORWARD(sdl, SDL_GetAudioDeviceStatus)(dev); }
int SDL_QueueAudio(SDL_AudioDeviceID dev, const void* data, Uint32 len) {
  FORWARD(sdl, SDL_QueueAudio)(dev, data, len);
}
Uint32 SDL_GetQueuedAudioSize(SDL_AudioDeviceID dev) { FORWARD(sdl, SDL_GetQueuedAudioSize)(dev); }

// Xlib, which SDL's X11 driver has loaded by the time a window asks for these.
XErrorHandler XSetErrorHandler(XErrorHandler handler) { FORWARD(xlib, XSetErrorHandler)(handler); }
int XSync(Display* display, Bool discard) { FORWARD(xlib, XSync)(display, discard); }
XIOErrorHandler XSetIOErrorHandler(XIOErrorHandler handler) { FORWARD(xlib, XSetIOErrorHandler)(handler); }
void XSetIOErrorExitHandler(Display* display, XIOErrorExitHandler handler, void* data) {
  FORWARD(xlib, XSetIOErrorExitHandler)(display, handler, data);
}
