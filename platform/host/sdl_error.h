#pragma once
// SDL's last error, worded as the rest of our messages are: some of SDL's end with a full stop
// ("No such device."), others do not, and more of the line may follow.
#include <SDL.h>

#include <string>
#include <string_view>

namespace host {

inline std::string sdl_error() {
  std::string_view text = SDL_GetError();
  if (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace host
