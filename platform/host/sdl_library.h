#pragma once
// SDL2 is loaded on first use (sdl_library.cpp); this tells whether it can be, and if not, why.
#include <string>

namespace host {

bool sdl_loadable(std::string* why);

}  // namespace host
