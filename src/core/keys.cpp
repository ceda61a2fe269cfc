/*
 * Folds DOS's two-part extended keys into one number: zero then 72 gives 328.
 */
#include "src/core/keys.h"

#include "platform/dos/dos.h"

int16_t poll_key() {
  if (!dos_kbhit()) return 0;
  return read_key();
}

int16_t read_key() {
  int code = dos_getch();
  if (code == 0) return static_cast<int16_t>(256 + dos_getch());
  return static_cast<int16_t>(code);
}
