#pragma once
// The detection log "tonescan.log".
#include <cstdint>

#include "platform/dos/dos.h"

extern int16_t log_enabled;
extern DosFile* log_file;

const char* format_timestamp();
void log_open();   // sets log_enabled to 1 when the file opened
void log_close();
// Writes to the open log and flushes; a failed write closes the log and sets log_enabled to 0.
void log_write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
