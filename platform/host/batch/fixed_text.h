#pragma once
// A number with a fixed count of decimals, the text printf's "%.Nf" gives, appended to a
// string: the rows and the runs' reports are made of them, and printf's own digits cost a row
// more than all the rest of it.
#include <string>

namespace batch {

void append_fixed(std::string& out, double value, int decimals);

}  // namespace batch
