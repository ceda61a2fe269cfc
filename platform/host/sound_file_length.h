#pragma once
// What a sound file's length can be trusted to be: the library's frame count where the file's
// size allows it, and whether an Ogg file stops before its stream's end, which its header cannot
// say (the library then knows no length, or makes one of a page cut in two).
#include <sndfile.h>

#include <cstdint>
#include <string>

namespace host {

// The frames the library gives, or 0 where they cannot be known: none given, or more than a file
// of `file_bytes` can hold in any format (a count near 2^63 is the library's "unknown").
int64_t trusted_frames(const SF_INFO& info, int64_t file_bytes);

// True when the Ogg file at `path` has no page that ends its stream after its last whole page:
// it was cut short (or its writer stopped). False for a whole stream and for what is no Ogg file.
bool ogg_stream_cut_short(const std::string& path);

}  // namespace host
