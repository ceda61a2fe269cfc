// Linked into the sanitizer build's programs alone. The leak checker is told of what the system's
// libraries keep and never free, which no call of ours can release: libdbus, which SDL's video
// start sets up when an X display cannot be reached, is shut down only by a hint this SDL lacks;
// the Vorbis stream state libsndfile sets up for an Ogg file whose headers then turn out
// malformed, which its failed sf_open drops without clearing (there is no handle to close).
// Quietly, so that what the program itself writes to standard error is all there is.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:vorbis_info_init\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
