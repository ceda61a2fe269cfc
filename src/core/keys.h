#pragma once
// Key reads: an ordinary key is its character code, an extended key 256 plus its scan code.
#include <cstdint>

int16_t poll_key();  // 0 when no key is waiting
int16_t read_key();  // waits for a key
