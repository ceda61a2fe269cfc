#pragma once
// Command-line switches, the parameter limits and the choice of capture driver.

void parse_command_line(int argc, char** argv, char** envp);
void apply_limits();
void select_driver(char** envp);
