#include "platform/host/sound_file_error.h"

#include <string_view>

namespace host {

std::string sound_file_error(SNDFILE* file) {
  std::string_view text = sf_strerror(file);
  constexpr std::string_view SYSTEM = "System error : ";
  if (text.starts_with(SYSTEM)) text.remove_prefix(SYSTEM.size());
  if (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace host
