#pragma once
// The DOS and BIOS services the program is written against, on the emulated PC.
// Every call that touches ports, the keyboard or the clock is an interrupt point: pending
// interrupts are delivered to their handlers there, on the caller's thread.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "platform/pc/memory.h"

namespace pc { class Machine; }

using pc::FarPtr;
using InterruptHandler = void (*)();

// The machine the program runs on (set by the host before the program starts, or by a test).
void dos_attach(pc::Machine* machine);
pc::Machine& dos_machine();

// Port I/O.
uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);

// Interrupt flag.
void disable();
void enable();
bool interrupts_enabled();

// Interrupt vectors live in the table at 0000:0000; a C++ handler gets a far address of its own.
FarPtr getvect(int vector);
void setvect(int vector, FarPtr handler);
void setvect(int vector, InterruptHandler handler);

// Far memory.
inline FarPtr MK_FP(uint16_t seg, uint16_t off) { return FarPtr{off, seg}; }
inline uint16_t FP_SEG(FarPtr p) { return p.seg; }
inline uint16_t FP_OFF(FarPtr p) { return p.off; }
FarPtr farmalloc(uint32_t bytes);
void farfree(FarPtr p);
uint8_t* far_bytes(FarPtr p, uint32_t length);  // RAM only; host pointer for bulk access
// Byte access as the processor makes it (through the VGA model at A000); inline, as the trace
// makes one per changed pixel.
extern pc::Memory* dos_memory;
inline uint8_t peekb(uint16_t seg, uint16_t off) { return dos_memory->read8(FarPtr{off, seg}.linear()); }
inline void pokeb(uint16_t seg, uint16_t off, uint8_t value) { dos_memory->write8(FarPtr{off, seg}.linear(), value); }
// A vertical run of read-modify-writes, the bytes `stride` apart from seg:off (the offset wraps
// at 64 KB), each read and written back as (byte OR set) AND keep, one after the other as a
// processor's loop makes them. Inline, as the trace makes one per column.
inline void far_modify_run(uint16_t seg, uint16_t off, uint16_t count, uint16_t stride, uint8_t set, uint8_t keep) {
  dos_memory->modify_run(FarPtr{off, seg}, count, stride, set, keep);
}

// Console output (stdout).
int dos_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int dos_puts(const char* text);  // with a newline, like puts

// Keyboard: unbuffered, no echo. An extended key reads as 0, then its scan code. Repeated
// polls that find no key let virtual time run on to the next event (the machine idles).
int dos_kbhit();
int dos_getch();
enum : int { SHIFT_RIGHT = 0x01, SHIFT_LEFT = 0x02 };
int bios_shift_flags();

// Date and time of day from the DOS clock.
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};
struct DosDate {
  int16_t year;
  uint8_t month, day;
};
void dos_gettime(DosTime* t);
void dos_getdate(DosDate* d);
// The process clock: ticks of the BIOS timer (18.2 Hz) since the program started.
constexpr double CLK_TCK = 18.2;
int32_t dos_clock();

// Ctrl-Break: the handler returning nonzero lets the program continue.
void dos_ctrlbrk(int (*handler)());

// Exit: runs the registered handlers (last registered first), then ends the program.
int dos_atexit(void (*handler)());
[[noreturn]] void dos_exit(int code);

// Text files in DOS text mode: every newline is written as CR LF, CR LF reads back as a newline.
// Names are relative to the current directory; '\' is accepted as a separator. A file opened
// with "w" replaces its old content only once it is closed complete: until then, and after a
// failed write, the old content stays. A file opened with "a" is given whole lines, each in one
// write when it is flushed with its newline, so programs appending to one file never mix lines.
// A file that cannot be opened for writing, or written, is reported to the host with its name
// and the reason.
struct DosFile;
DosFile* dos_fopen(const char* name, const char* mode);
int dos_fclose(DosFile* f);  // 0, or EOF when the data could not be written
int dos_fprintf(DosFile* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int dos_vfprintf(DosFile* f, const char* fmt, va_list ap);
char* dos_fgets(char* buf, int size, DosFile* f);
int dos_fflush(DosFile* f);  // 0, or EOF on a write error
int dos_ferror(DosFile* f);
int dos_fseek(DosFile* f, long offset, int whence);  // binary offsets, as fseek
int dos_fgetc(DosFile* f);  // one byte as stored, EOF at the end
long dos_filelength(DosFile* f);  // bytes stored; 0 for a device
