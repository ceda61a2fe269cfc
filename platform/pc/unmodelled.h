#pragma once
// How a device tells the bus it received a command, register or port value it does not model.
#include <functional>
#include <string>

namespace pc {

using Unmodelled = std::function<void(const std::string& what)>;
// Formats the line and hands it on, when anyone listens.
void report_unmodelled(const Unmodelled& to, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace pc
