#pragma once
// What the host says about itself: the --help text, the --version line, and the check of the
// environment for TONESCAN_* variables it does not know.
#include <string>
#include <vector>

namespace host {

// "tonescan 1.10"
std::string version_line();
// The usage: the program's switches, every TONESCAN_* variable in one line each, and where to
// read more.
std::string usage_text();

// True when the program will answer its command line with its own usage (-h, -? or -H, as it
// reads its switches), which it prints before it uses the card, the screen or any input.
bool asks_for_program_usage(int argc, char** argv);

// One warning line (without a newline) for every TONESCAN_* entry of `environ` that is not a
// variable tonescan reads, naming the known ones closest to it.
std::vector<std::string> unknown_variable_warnings(char** environ);

}  // namespace host
