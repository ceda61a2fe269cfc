#pragma once
// Standard input, output and error as a started command expects them.
namespace host {

// Whichever of them the caller left closed (`tonescan <&-`, a launcher that closes them) is
// opened on /dev/null, so that no file opened later takes its number: the first audio file
// would otherwise be read as typed keys, or the log written as the console.
void open_closed_standard_streams();

}  // namespace host
