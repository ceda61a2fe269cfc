#pragma once
// What the host and the tests see of the DOS runtime: console capture, the start of the DOS
// clock, and how a program's exit reaches the caller.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// Thrown by dos_exit after the exit handlers ran; the host's main (or a test) catches it.
struct ProgramExit {
  int code;
};

// Console output goes to stdout unless a sink is set (tests capture it).
void dos_set_console_sink(std::function<void(std::string_view)> sink);

// Sees every piece of text the program writes to a file, under the name it opened the file by.
void dos_set_write_observer(std::function<void(const char* name, std::string_view text)> observer);

// The DOS clock starts at this local date and time (default: the host's local time at attach).
void dos_set_clock(const std::tm& start);

// Where reports of files that cannot be opened for writing or written go, one line each
// ("cannot write 'tonescan.log': No space left on device"); standard error unless set.
void dos_set_file_failure_sink(std::function<void(const std::string&)> sink);

// Forgets exit handlers, the Ctrl-Break hook and console state: a fresh program start.
void dos_reset();

// Runs fn (program code): returns its result, or the code passed to dos_exit.
int dos_run(const std::function<int()>& fn);
// Runs fn as the whole program: a return from it runs the exit handlers, as an exit does.
int dos_run_program(const std::function<int()>& fn);
