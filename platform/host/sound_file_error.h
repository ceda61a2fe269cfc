#pragma once
// The sound file library's error, worded as the rest of our messages are: the reason alone ("No
// such file or directory", not "System error : No such file or directory."), with no full stop,
// as more of the line may follow.
#include <sndfile.h>

#include <string>

namespace host {

// Of `file`, or of the last failed open when it is null.
std::string sound_file_error(SNDFILE* file);

}  // namespace host
