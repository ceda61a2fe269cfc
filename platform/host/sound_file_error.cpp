/*
 * Copies libsndfile's message through a string_view, trimming the two listed prefixes in order,
 * then one final full stop.
 */
#include "platform/host/sound_file_error.h"

#include <string_view>

namespace host {

std::string sound_file_error(SNDFILE* file) {
  std::string_view text = sf_strerror(file);
  for (std::string_view prefix : {"System error : ", "Error : "}) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  }
  if (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace host
