#pragma once
// The detection log "tonescan.log".
#include <cstdint>

#include "platform/dos/dos.h"
#include "src/core/program_state.h"

extern DosFile* log_file;

extern int16_t log_record_open;  // 1 while a DTMF record has its start but not its end
void reset_detection_log();  // no file, no record open

const char* format_timestamp();
// Sets log_enabled to 1 when the file opened. A last line left unfinished by an earlier run that
// was killed is ended first, so no two records share a line.
void log_open();
void log_close();  // an open DTMF record is ended as a finished one is
// A DTMF record: started with the time its tone began, then its digits, then its end.
void log_dtmf_digit(const char* tone_start, char digit);
void log_dtmf_end();
// Writes to the open log and flushes; a failed write closes the log and sets log_enabled to 0.
void log_write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
